import { useShallow } from 'zustand/react/shallow';
import { Dialog, FailureMessage, ProgressBar, Spinner } from '../../shared/ui';
import { openExternalUrl } from '../frame/frameService';
import { useT } from '../i18n/store';
import { useSelfUpdateActions, useSelfUpdateStore } from './selfUpdateStore';
import { formatBytes, formatSelfSpeed, releaseNoteLines } from './updateRules';
import './updates.css';

const HIDDEN = ['idle', 'checking', 'skipped'];

export function SelfUpdateDialog() {
  const t = useT();
  const s = useSelfUpdateStore(
    useShallow((x) => ({
      has: x.hasUpdate,
      phase: x.upgradePhase,
      local: x.localVersion,
      remote: x.remoteVersion,
      notes: x.releaseNotes,
      progress: x.downloadProgress,
      done: x.downloadedBytes,
      total: x.totalBytes,
      speed: x.downloadSpeed,
      error: x.errorMessage,
    })),
  );
  const a = useSelfUpdateActions();
  if (!s.has || HIDDEN.includes(s.phase)) return null;

  let title: string;
  let content: React.ReactNode;
  let footer: React.ReactNode = null;
  if (s.phase === 'prompt') {
    const lines = releaseNoteLines(s.notes);
    title = t('upgrade.new_version');
    content = (
      <>
        <p className="upd-desc">
          {t('upgrade.optional_desc', { version: s.remote, productName: t('titlebar.app_title') })}
        </p>
        <p className="upd-version">
          v{s.local} → v{s.remote}
        </p>
        {lines.length > 0 && (
          <div className="upd-changelog">
            <h4>{t('upgrade.changelog')}</h4>
            <ul>
              {lines.map((l, i) => (
                <li key={i}>{l}</li>
              ))}
            </ul>
          </div>
        )}
      </>
    );
    footer = (
      <>
        <button type="button" className="link upd-footer-left" onClick={a.skipVersion}>
          {t('upgrade.skip_version')}
        </button>
        <button type="button" onClick={a.skipUpgrade}>
          {t('upgrade.skip')}
        </button>
        <button type="button" className="primary" onClick={() => void a.startUpgrade()}>
          {t('upgrade.upgrade_now')}
        </button>
      </>
    );
  } else if (s.phase === 'downloading' || s.phase === 'verifying') {
    title = s.phase === 'downloading' ? t('upgrade.downloading') : t('upgrade.verifying');
    const speed = formatSelfSpeed(s.speed);
    content = (
      <>
        <ProgressBar
          value={s.progress}
          testId="self-update-progress"
          detail={`${formatBytes(s.done)} / ${formatBytes(s.total)}  ${Math.round(s.progress)}%${speed ? ` · ${speed}` : ''}`}
        />
        <p className="upd-note">{t('upgrade.auto_install_note')}</p>
      </>
    );
    footer = (
      <button type="button" onClick={() => void a.cancelUpgrade()}>
        {t('upgrade.cancel_download')}
      </button>
    );
  } else if (s.phase === 'installing') {
    title = t('upgrade.download_complete');
    content = (
      <p className="upd-note">
        <Spinner /> {t('upgrade.installing_msg')}
      </p>
    );
  } else {
    title = t('upgrade.upgrade_failed');
    content = (
      <>
        <FailureMessage className="upd-error" testId="self-update-error" error={s.error || t('common.unknown_error')} />
        <button type="button" className="link" onClick={() => a.fallbackToWebsite(openExternalUrl)}>
          {t('upgrade.go_to_website_download')}
        </button>
      </>
    );
    footer = (
      <>
        <button type="button" onClick={a.skipUpgrade}>
          {t('upgrade.skip_for_now')}
        </button>
        <button type="button" className="primary" onClick={a.retryUpgrade}>
          {t('common.retry')}
        </button>
      </>
    );
  }
  return (
    <Dialog
      open
      onOpenChange={() => undefined}
      dismissible={false}
      title={title}
      footer={footer}
      testId="self-update-dialog"
    >
      <div className="upd-body" data-phase={s.phase}>
        {content}
      </div>
    </Dialog>
  );
}
