import { formatSize } from '../../shared/format';
import { useT } from '../i18n/store';
import { useDownloadView, useNpmProgress, useSnapshotProgress } from './deployStore';

const SNAPSHOT_STAGE: Record<string, string> = {
  downloading: '正在下载依赖…',
  verifying: '正在校验依赖…',
  cleaning: '正在清理旧依赖…',
  extracting: '正在解压依赖…',
};

export function InstallPanel() {
  const t = useT();
  const v = useDownloadView();
  const snap = useSnapshotProgress();
  const npm = useNpmProgress();
  if (snap && SNAPSHOT_STAGE[snap.stage]) {
    return (
      <div className="panel" data-testid="install-panel">
        <h3>正在安装 Vostrelk…</h3>
        <p>{SNAPSHOT_STAGE[snap.stage]}</p>
        {snap.totalBytes > 0 && (
          <p>
            {formatSize(snap.extractedBytes)} / {formatSize(snap.totalBytes)} ·{' '}
            {Math.round(Math.min(snap.percent, 100))}%
          </p>
        )}
        <p className="hint">{snap.message}</p>
      </div>
    );
  }
  const npmText =
    npm?.stage === 'resolving'
      ? '正在解析依赖…'
      : npm?.stage === 'installing'
        ? `已安装 ${npm.installedCount} 个${npm.currentPackage ? ` · ${npm.currentPackage}` : ''}`
        : npm?.stage === 'finalizing'
          ? '正在完成安装…'
          : '';
  return (
    <div className="panel" data-testid="install-panel">
      <h3>{v.statusText && t(v.statusText)}</h3>
      {npmText && <p>{npmText}</p>}
      {!npmText && v.extractBar > 0 && (
        <p>
          {t('deploy.extraction_progress')} {Math.round(v.extractBar)}%
        </p>
      )}
    </div>
  );
}
