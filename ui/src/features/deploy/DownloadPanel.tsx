import { useEffect } from 'react';
import { useAppStore } from '../app/appStore';
import { ProgressBar } from '../../shared/ui';
import { useT } from '../i18n/store';
import { SPEED_QUIET_MS, useCdnInUse, useDeployActions, useDownloadView, useRunStatus } from './deployStore';

export function DownloadPanel() {
  const t = useT();
  const v = useDownloadView();
  const net = useAppStore((s) => s.networkTest);
  const cdnInUse = useCdnInUse();
  const { checkQuiet } = useDeployActions();
  const run = useRunStatus();
  // A speed can only fall quiet while the run goes on; the panel of a run that ended (behind its
  // failure dialog) holds still and wakes nothing.
  useEffect(() => {
    if (run !== 'running') return;
    const id = setInterval(() => checkQuiet(Date.now()), SPEED_QUIET_MS / 4);
    return () => clearInterval(id);
  }, [checkQuiet, run]);
  return (
    <div className="panel" data-testid="download-panel">
      <h3>{v.statusText && t(v.statusText)}</h3>
      <ProgressBar
        testId="download-bar"
        label={t('deploy.download_progress')}
        value={v.downloadBar}
        detail={`${Math.round(v.downloadBar)}%${v.speedText ? ` · ${t('deploy.download_realtime_speed', { speed: v.speedText })}` : ''}`}
      />
      {cdnInUse && net?.cdnReachable && net.cdnSpeedKbps > 0 && (
        <p className="hint">{t('deploy.download_cdn_enabled')}</p>
      )}
    </div>
  );
}
