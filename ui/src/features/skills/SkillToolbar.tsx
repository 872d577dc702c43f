import { useEffect, useRef, useState } from 'react';
import { LineIcon } from '../../shared/ui/LineIcon';
import { useT } from '../i18n/store';
import type { SkillSort } from './skillsService';
import { useSkills, useSkillsActions } from './skillsStore';

const SORTS: [SkillSort, string][] = [
  ['downloads', 'skills.sort_downloads'],
  ['stars', 'skills.sort_stars'],
  ['updatedAt', 'skills.sort_updated'],
];

export function SkillToolbar() {
  const t = useT();
  const query = useSkills((s) => s.query);
  const sort = useSkills((s) => s.sort);
  const highlighted = useSkills((s) => s.highlightedOnly);
  const cleanOnly = useSkills((s) => s.cleanOnly);
  const view = useSkills((s) => s.view);
  const a = useSkillsActions();
  const [menu, setMenu] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!menu) return;
    const away = (e: PointerEvent) => {
      if (!menuRef.current?.contains(e.target as Node)) setMenu(false);
    };
    document.addEventListener('pointerdown', away);
    return () => document.removeEventListener('pointerdown', away);
  }, [menu]);

  return (
    <div className="sk-toolbar">
      <input
        className="sk-search"
        type="search"
        value={query}
        placeholder={t('skills.search_placeholder')}
        aria-label={t('skills.search_placeholder')}
        onChange={(e) => a.typeQuery(e.target.value)}
      />
      <button type="button" className="sk-toggle" aria-pressed={highlighted} onClick={a.toggleHighlighted}>
        <LineIcon name="star" size={14} /> {t('skills.staff_picks')}
      </button>
      <button type="button" className="sk-toggle" aria-pressed={cleanOnly} onClick={a.toggleCleanOnly}>
        <LineIcon name="shield" size={14} /> {t('skills.clean_only')}
      </button>
      <div className="sk-sort" ref={menuRef}>
        <button type="button" aria-haspopup="menu" aria-expanded={menu} onClick={() => setMenu((m) => !m)}>
          {t(SORTS.find(([k]) => k === sort)?.[1] ?? 'skills.sort_downloads')} ▾
        </button>
        {menu && (
          <div className="sk-sort-menu" role="menu">
            {SORTS.map(([k, label]) => (
              <button
                key={k}
                type="button"
                role="menuitemradio"
                aria-checked={k === sort}
                onClick={() => {
                  setMenu(false);
                  a.setSort(k);
                }}
              >
                {t(label)}
              </button>
            ))}
          </div>
        )}
      </div>
      <div className="sk-views">
        <button
          type="button"
          title={t('skills.view_grid')}
          aria-label={t('skills.view_grid')}
          aria-pressed={view === 'grid'}
          onClick={() => a.setView('grid')}
        >
          <LineIcon name="grid" />
        </button>
        <button
          type="button"
          title={t('skills.view_list')}
          aria-label={t('skills.view_list')}
          aria-pressed={view === 'list'}
          onClick={() => a.setView('list')}
        >
          <LineIcon name="list" />
        </button>
      </div>
    </div>
  );
}
