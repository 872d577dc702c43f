import { VirtualGrid } from '../../shared/ui';
import { gridColumns, type SkillSummary } from './skillFormat';
import { SkillCard } from './SkillCard';

interface Props {
  skills: SkillSummary[];
  scrollEl: HTMLElement | null;
  onOpen: (s: SkillSummary) => void;
  onInstall: (slug: string) => void;
}

// Rows of cards rendered virtually inside the tab's own scrolling element.
export function SkillGrid({ skills, scrollEl, onOpen, onInstall }: Props) {
  return (
    <VirtualGrid
      items={skills}
      itemKey={(s) => s.slug}
      columns={gridColumns}
      estimateRow={120}
      scrollEl={scrollEl}
      className="sk-grid"
      rowClassName="sk-grid-row"
      testId="skill-grid"
      renderItem={(s) => <SkillCard skill={s} layout="grid" onOpen={onOpen} onInstall={onInstall} />}
    />
  );
}
