import { formatSize } from '../../shared/format';
import { ProgressBar, Spinner } from '../../shared/ui';
import { useT } from '../i18n/store';
import { useDownloadView, useNpmProgress, useSnapshotProgress } from './deployStore';

const SNAPSHOT_STAGES = ['downloading', 'verifying', 'cleaning', 'extracting'];

export function InstallPanel() {
  const t = useT();
  const v = useDownloadView();
  const snap = useSnapshotProgress();
  const npm = useNpmProgress();
  if (snap && SNAPSHOT_STAGES.includes(snap.stage)) {
    return (
      <div className="panel" data-testid="install-panel">
        <h3>{t('deploy.install_snapshot_title')}</h3>
        <ProgressBar
          label={t(`deploy.install_stage_${snap.stage}`)}
          value={snap.totalBytes > 0 ? Math.min(snap.percent, 100) : undefined}
          detail={
            snap.totalBytes > 0
              ? `${formatSize(snap.extractedBytes)} / ${formatSize(snap.totalBytes)} · ${Math.round(Math.min(snap.percent, 100))}%`
              : ''
          }
        />
        {snap.message && <p className="hint">{snap.message}</p>}
      </div>
    );
  }
  const npmText =
    npm?.stage === 'resolving'
      ? t('deploy.install_npm_resolving')
      : npm?.stage === 'installing'
        ? `${t('deploy.install_npm_installed', { count: npm.installedCount })}${npm.currentPackage ? ` · ${npm.currentPackage}` : ''}`
        : npm?.stage === 'finalizing'
          ? t('deploy.install_npm_finalizing')
          : '';
  return (
    <div className="panel" data-testid="install-panel">
      <h3>{v.statusText && t(v.statusText)}</h3>
      {npmText && <Spinner>{npmText}</Spinner>}
      {!npmText && v.extractBar > 0 && <ProgressBar label={t('deploy.extraction_progress')} value={v.extractBar} />}
    </div>
  );
}
