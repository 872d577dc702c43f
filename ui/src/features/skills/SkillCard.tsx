import { formatCount, skillDescription, skillName, type SkillSummary } from './skillFormat';
import { LineIcon } from '../../shared/ui/LineIcon';
import { InstallButton } from './InstallButton';

interface Props {
  skill: SkillSummary;
  layout: 'grid' | 'list';
  onOpen: (s: SkillSummary) => void;
  onInstall: (slug: string) => void;
}

export function SkillCard({ skill, layout, onOpen, onInstall }: Props) {
  const downloads = skill.downloadCount ?? 0;
  return (
    <div
      className={layout === 'grid' ? 'sk-card' : 'sk-row'}
      role="button"
      tabIndex={0}
      data-testid={`skill-${skill.slug}`}
      onClick={() => onOpen(skill)}
      onKeyDown={(e) => e.key === 'Enter' && onOpen(skill)}
    >
      <div className="sk-card-top">
        <span className="sk-name" title={skillName(skill)}>
          {skillName(skill)}
        </span>
        {skill.version && <span className="sk-version">v{skill.version}</span>}
      </div>
      <p className="sk-desc">{skillDescription(skill)}</p>
      <div className="sk-card-foot">
        <span className="sk-author" title={skill.author ?? ''}>
          {skill.author}
        </span>
        {downloads > 0 && (
          <span className="sk-downloads">
            <LineIcon name="download" size={12} /> {formatCount(downloads)}
          </span>
        )}
        <InstallButton slug={skill.slug} compact onInstall={() => onInstall(skill.slug)} />
      </div>
    </div>
  );
}
