import { formatSize } from '../../shared/format';
import { useAppActions, useInstallPath } from '../app/appStore';
import { useT } from '../i18n/store';
import { chooseFolder, normaliseInstallPath, setInstallPath } from './deployService';
import { MIN_FREE_BYTES, useDeployActions, useDiskFree, useDiskTotal, usePathError } from './deployStore';

export function InstallPathForm() {
  const t = useT();
  const path = useInstallPath();
  const free = useDiskFree();
  const total = useDiskTotal();
  const error = usePathError();
  const { updateDeploymentConfig } = useAppActions();
  const { set } = useDeployActions();
  return (
    <form className="install-form" onSubmit={(e) => e.preventDefault()}>
      <label>
        {t('deploy.form_install_path')}
        <input
          value={path}
          aria-invalid={error ? true : undefined}
          aria-describedby={error ? 'install-path-error' : undefined}
          onChange={(e) => {
            updateDeploymentConfig({ installPath: e.target.value });
            set({ pathError: '' });
          }}
          onBlur={(e) => e.target.value.trim() && setInstallPath(normaliseInstallPath(e.target.value))}
        />
      </label>
      <button type="button" onClick={() => void chooseFolder()}>
        {t('deploy.form_select_dir')}
      </button>
      <p>
        {t('deploy.form_disk_space')}{' '}
        {free === null || total === null
          ? t('deploy.env_cannot_detect')
          : t('deploy.form_disk_available', { free: formatSize(free), total: formatSize(total) })}
      </p>
      {error && (
        <p id="install-path-error" role="alert" className="error">
          {error}
        </p>
      )}
      <p className="hint">{t('deploy.form_disk_hint', { size: formatSize(MIN_FREE_BYTES) })}</p>
    </form>
  );
}
