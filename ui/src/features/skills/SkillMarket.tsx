import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { useT } from '../i18n/store';
import { RiskDialog } from './RiskDialog';
import { SkillDetailView } from './SkillDetailView';
import type { SkillSummary } from './skillFormat';
import { SkillResults } from './SkillResults';
import { SkillToolbar } from './SkillToolbar';
import { skillsActions, useSkills, useSkillsActions } from './skillsStore';
import './skills.css';

// The nearest ancestor that scrolls vertically; without one the market scrolls itself.
function scrollParent(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const y = getComputedStyle(p).overflowY;
    if (y === 'auto' || y === 'scroll' || y === 'overlay') return p;
  }
  return null;
}

// The dashboard's skills tab; it reads the deployment and the registry itself, so it also stands alone.
export function SkillMarket() {
  const t = useT();
  const navigate = useNavigate();
  const root = useRef<HTMLDivElement>(null);
  const [scrollEl, setScrollEl] = useState<HTMLElement | null>(null);
  const [selfScroll, setSelfScroll] = useState(false);
  const saved = useRef(0);
  const detail = useSkills((s) => s.detail);
  const deployed = useSkills((s) => s.deployed);
  const a = useSkillsActions();

  useLayoutEffect(() => {
    if (!root.current) return;
    const p = scrollParent(root.current);
    setSelfScroll(!p);
    setScrollEl(p ?? root.current);
  }, []);

  useEffect(() => {
    void skillsActions().open();
    return () => skillsActions().reset();
  }, []);

  const openSkill = useCallback(
    async (s: SkillSummary) => {
      saved.current = scrollEl?.scrollTop ?? 0;
      if ((await a.openDetail(s)) && scrollEl) scrollEl.scrollTop = 0;
    },
    [a, scrollEl],
  );
  const back = () => {
    a.closeDetail();
    requestAnimationFrame(() => {
      if (scrollEl) scrollEl.scrollTop = saved.current;
    });
  };
  const install = (slug: string) => {
    if (!a.requestInstall(slug)) navigate('/deploy');
  };

  return (
    <div ref={root} className={`sk-market${selfScroll ? ' sk-self-scroll' : ''}`} data-testid="skill-market">
      {!detail && (
        <header className="sk-head">
          <h2 className="sk-title">{t('skills.title')}</h2>
          <p className="sk-subtitle">{t('skills.desc')}</p>
        </header>
      )}
      {deployed === false && (
        <div className="sk-banner" role="note">
          <div>
            <strong>{t('skills.not_deployed_title')}</strong>
            <p>{t('skills.not_deployed_desc')}</p>
          </div>
          <button type="button" className="primary" onClick={() => navigate('/deploy')}>
            {t('skills.go_deploy')}
          </button>
        </div>
      )}
      {detail ? (
        <SkillDetailView detail={detail} onBack={back} onInstall={install} />
      ) : (
        <>
          <SkillToolbar />
          <SkillResults scrollEl={scrollEl} onOpen={(s) => void openSkill(s)} onInstall={install} />
        </>
      )}
      <RiskDialog />
    </div>
  );
}
