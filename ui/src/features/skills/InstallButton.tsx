import { useT } from '../i18n/store';
import { INSTALL_LABEL, installState } from './skillFormat';
import { useSkills } from './skillsStore';

export function InstallButton({
  slug,
  onInstall,
  compact,
}: {
  slug: string;
  onInstall: () => void;
  compact?: boolean;
}) {
  const t = useT();
  const deployed = useSkills((s) => s.deployed);
  const installing = useSkills((s) => s.installingSlug);
  const installed = useSkills((s) => s.installed);
  const state = installState(slug, deployed, installing, installed);
  return (
    <button
      type="button"
      className={`sk-install${compact ? ' sk-install-compact' : ''}${state === 'install' ? ' primary' : ''}`}
      data-state={state}
      disabled={state !== 'install'}
      onClick={(e) => {
        e.stopPropagation();
        onInstall();
      }}
    >
      {t(INSTALL_LABEL[state])}
    </button>
  );
}
