import { useShallow } from 'zustand/react/shallow';
import { Dialog, FailureMessage, ProgressBar, Spinner } from '../../shared/ui';
import { useT } from '../i18n/store';
import { useCliUpgradeActions, useCliUpgradeStore } from './cliUpgradeStore';
import { UpgradeTiers } from './UpgradeTiers';
import { formatBytes, formatCliSpeed, mainComponent, snapshotSwitchOffered, versionLine } from './updateRules';
import './updates.css';

const SHOWN = ['prompt', 'downloading', 'installing', 'success', 'error'];

export function CliUpgradeDialog() {
  const t = useT();
  const s = useCliUpgradeStore(
    useShallow((x) => ({
      phase: x.phase,
      components: x.components,
      size: x.totalDownloadSize,
      progress: x.downloadProgress,
      speed: x.downloadSpeed,
      error: x.errorMessage,
      npm: x.npmInstalling,
      tiers: x.stages.tiers,
    })),
  );
  const a = useCliUpgradeActions();
  if (!SHOWN.includes(s.phase)) return null;
  const main = mainComponent(s.components);

  const body = () => {
    switch (s.phase) {
      case 'prompt':
        return {
          title: t('cli_upgrade.title'),
          content: (
            <>
              <p className="upd-desc">{t('cli_upgrade.desc', { size: formatBytes(s.size) })}</p>
              <p className="upd-version">{versionLine(main)}</p>
              <p className="upd-note">{t('cli_upgrade.safe_notice')}</p>
            </>
          ),
          footer: (
            <>
              <button type="button" onClick={a.dismiss}>
                {t('cli_upgrade.later')}
              </button>
              <button type="button" className="primary" onClick={() => void a.startUpgrade()}>
                {t('cli_upgrade.start')}
              </button>
            </>
          ),
        };
      case 'downloading':
        return {
          title: t('cli_upgrade.downloading'),
          content: (
            <ProgressBar
              value={s.progress}
              testId="cli-upgrade-progress"
              detail={[`${Math.round(s.progress)}%`, formatCliSpeed(s.speed)].filter(Boolean).join(' · ')}
            />
          ),
          footer: (
            <button type="button" onClick={() => void a.cancelDownload()}>
              {t('cli_upgrade.cancel')}
            </button>
          ),
        };
      case 'installing':
        return {
          title: t('cli_upgrade.installing'),
          content: (
            <>
              <ProgressBar testId="cli-upgrade-progress" />
              <UpgradeTiers />
              <p className="upd-note">
                <Spinner /> {t('cli_upgrade.installing_hint')}
              </p>
              {s.npm && snapshotSwitchOffered(s.components, s.tiers) && (
                <div className="upd-panel" data-testid="cli-upgrade-fast">
                  <span>{t('cli_upgrade.fast_offer')}</span>
                  <button type="button" className="primary" onClick={() => void a.switchToSnapshot()}>
                    {t('cli_upgrade.fast_switch')}
                  </button>
                </div>
              )}
            </>
          ),
          footer: s.npm ? (
            <button type="button" data-testid="cli-upgrade-cancel" onClick={() => void a.cancelInstall()}>
              {t('cli_upgrade.cancel_install')}
            </button>
          ) : null,
        };
      case 'success':
        return {
          title: t('cli_upgrade.success'),
          content: (
            <>
              <p className="upd-version upd-ok">v{main?.target_version}</p>
              <p className="upd-note">{t('cli_upgrade.success_hint')}</p>
            </>
          ),
          footer: (
            <button type="button" className="primary" onClick={a.dismiss}>
              {t('wizard.done')}
            </button>
          ),
        };
      default:
        return {
          title: t('cli_upgrade.error_title'),
          content: (
            <>
              <FailureMessage className="upd-error" testId="cli-upgrade-error" error={s.error} />
              <UpgradeTiers tried />
              <p className="upd-note">{t('cli_upgrade.error_safe')}</p>
            </>
          ),
          footer: (
            <>
              <button type="button" onClick={a.dismiss}>
                {t('cli_upgrade.close')}
              </button>
              <button type="button" className="primary" onClick={a.retry}>
                {t('cli_upgrade.retry')}
              </button>
            </>
          ),
        };
    }
  };
  const b = body();
  return (
    <Dialog
      open
      onOpenChange={() => undefined}
      dismissible={false}
      title={b.title}
      footer={b.footer}
      testId="cli-upgrade-dialog"
    >
      <div className="upd-body" data-phase={s.phase}>
        {b.content}
      </div>
    </Dialog>
  );
}
