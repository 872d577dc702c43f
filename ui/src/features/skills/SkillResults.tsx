import { useEffect, useRef } from 'react';
import { LineIcon } from '../../shared/ui/LineIcon';
import { EmptyState, ErrorState, Spinner } from '../../shared/ui';
import { useT } from '../i18n/store';
import type { SkillSummary } from './skillFormat';
import { SkillCard } from './SkillCard';
import { SkillGrid } from './SkillGrid';
import { useSkills, useSkillsActions } from './skillsStore';

interface Props {
  scrollEl: HTMLElement | null;
  onOpen: (s: SkillSummary) => void;
  onInstall: (slug: string) => void;
}

export function SkillResults({ scrollEl, onOpen, onInstall }: Props) {
  const t = useT();
  const results = useSkills((s) => s.results);
  const loading = useSkills((s) => s.loading);
  const loadingMore = useSkills((s) => s.loadingMore);
  const initialised = useSkills((s) => s.initialised);
  const query = useSkills((s) => s.query);
  const view = useSkills((s) => s.view);
  const unreachable = useSkills((s) => s.unreachable);
  const { loadMore, search } = useSkillsActions();
  const marker = useRef<HTMLDivElement>(null);

  // The next page is asked for a little before the end of the list comes into view.
  useEffect(() => {
    const el = marker.current;
    if (!el || typeof IntersectionObserver === 'undefined') return;
    const io = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && loadMore(), {
      root: scrollEl,
      rootMargin: '200px',
    });
    io.observe(el);
    return () => io.disconnect();
  }, [scrollEl, loadMore, loading]);

  if (loading)
    return (
      <div className="sk-center">
        <Spinner>{t('common.loading')}</Spinner>
      </div>
    );
  if (unreachable)
    return (
      <ErrorState
        testId="skills-unreachable"
        icon={<LineIcon name="warning" size={32} />}
        title={t('skills.unreachable_title')}
        description={t('skills.unreachable_desc')}
        action={
          <button type="button" className="primary" onClick={() => void search(query, null)}>
            {t('common.retry')}
          </button>
        }
      />
    );
  if (initialised && results.length === 0)
    return (
      <EmptyState
        icon={<LineIcon name="search" size={32} />}
        title={query.trim() ? t('skills.no_results') : t('skills.empty')}
      />
    );
  return (
    <>
      {view === 'grid' ? (
        <SkillGrid skills={results} scrollEl={scrollEl} onOpen={onOpen} onInstall={onInstall} />
      ) : (
        <div className="sk-list" data-testid="skill-list">
          {results.map((s) => (
            <SkillCard key={s.slug} skill={s} layout="list" onOpen={onOpen} onInstall={onInstall} />
          ))}
        </div>
      )}
      {loadingMore && (
        <div className="sk-center">
          <Spinner />
        </div>
      )}
      <div ref={marker} className="sk-marker" aria-hidden />
    </>
  );
}
