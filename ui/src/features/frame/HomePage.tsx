import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { reportEvent, track } from '../analytics/analytics';
import { useT } from '../i18n/store';

const SCENES = ['desktop', 'email', 'report', 'stock', 'convert', 'schedule'];
const MESSAGES = 4;
// Each scene: the user asks, the assistant answers twice, the user thanks it.
const ROLES = ['user', 'ai', 'ai', 'user'] as const;
const showAt = (i: number) => 0.5 + 3.5 * i;
const SCENE_SECONDS = showAt(MESSAGES - 1) + 0.5 + 5;

export function HomePage() {
  const t = useT();
  const navigate = useNavigate();
  const [scene, setScene] = useState(0);
  const [shown, setShown] = useState(0);
  const [paused, setPaused] = useState(false);

  useEffect(() => {
    setShown(0);
    const timers = [...Array(MESSAGES).keys()].map((i) => setTimeout(() => setShown(i + 1), showAt(i) * 1000));
    if (!paused) timers.push(setTimeout(() => setScene((s) => (s + 1) % SCENES.length), SCENE_SECONDS * 1000));
    return () => timers.forEach(clearTimeout);
  }, [scene, paused]);

  const id = SCENES[scene];
  return (
    <section className="home">
      <h1>{t('homev2.hero_title')}</h1>
      <p className="subtitle">{t('homev2.hero_subtitle')}</p>
      <div
        className="scene-tabs"
        role="tablist"
        onMouseEnter={() => setPaused(true)}
        onMouseLeave={() => setPaused(false)}
      >
        {SCENES.map((s, i) => (
          <button key={s} type="button" role="tab" aria-selected={i === scene} onClick={() => setScene(i)}>
            {t(`homev2.scene_${s}`)}
          </button>
        ))}
      </div>
      <ul className="chat">
        {[...Array(shown).keys()].map((i) => (
          <li key={`${id}-${i}`} className={`chat-${ROLES[i]}`} data-role={ROLES[i]}>
            {t(`homev2.chat_${id}_${i + 1}`)}
          </li>
        ))}
      </ul>
      <button
        type="button"
        className="cta"
        onClick={() => {
          reportEvent(13);
          track('page_view', { page: 'deploy' });
          navigate('/deploy');
        }}
      >
        {t('homev2.deploy_cta')}
      </button>
    </section>
  );
}
