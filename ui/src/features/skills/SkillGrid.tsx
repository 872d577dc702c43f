import { useVirtualizer } from '@tanstack/react-virtual';
import { useLayoutEffect, useRef, useState } from 'react';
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
  const ref = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  const [margin, setMargin] = useState(0);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => {
      setWidth(el.clientWidth);
      if (scrollEl) {
        const offset = el.getBoundingClientRect().top - scrollEl.getBoundingClientRect().top;
        setMargin(offset + scrollEl.scrollTop);
      }
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [scrollEl]);

  const columns = gridColumns(width);
  const rows = Math.ceil(skills.length / columns);
  const virtual = useVirtualizer({
    count: rows,
    getScrollElement: () => scrollEl,
    estimateSize: () => 120,
    overscan: 5,
    scrollMargin: margin,
  });

  return (
    <div ref={ref} className="sk-grid" style={{ height: virtual.getTotalSize() }} data-testid="skill-grid">
      {virtual.getVirtualItems().map((row) => (
        <div
          key={row.key}
          data-index={row.index}
          ref={virtual.measureElement}
          className="sk-grid-row"
          style={{
            transform: `translateY(${row.start - virtual.options.scrollMargin}px)`,
            gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
          }}
        >
          {skills.slice(row.index * columns, row.index * columns + columns).map((s) => (
            <SkillCard key={s.slug} skill={s} layout="grid" onOpen={onOpen} onInstall={onInstall} />
          ))}
        </div>
      ))}
    </div>
  );
}
