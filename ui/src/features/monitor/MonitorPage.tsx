import { useEffect } from 'react';
import { PageHeader } from '../../shared/ui/PageHeader';
import { Card, ProgressBar, StatusBadge } from '../../shared/ui';
import { everyWhileShown } from '../../shared/whileShown';
import { formatBytes, formatUptime, resourceView } from '../dashboard/format';
import { useT } from '../i18n/store';
import {
  pollGateway,
  pollResources,
  useMonitorResources,
  useMonitorRunning,
  useMonitorStore,
  useMonitorUptime,
} from './monitorStore';
import './monitor.css';

const RESOURCES_EVERY_MS = 3000;
const STATUS_EVERY_MS = 10000;

function UsageCard(p: { label: string; percent: number; detail: string; id: string }) {
  return (
    <Card testId={p.id}>
      <div className="mon-usage">
        <span className="mon-label">{p.label}</span>
        <span className="mon-value">{p.percent.toFixed(1)}%</span>
        <ProgressBar value={p.percent} detail={null} gauge />
        <span className="mon-detail">{p.detail}</span>
      </div>
    </Card>
  );
}

export function MonitorPage() {
  const t = useT();
  const r = useMonitorResources();
  const running = useMonitorRunning();
  const uptime = useMonitorUptime();
  const v = resourceView(r);

  useEffect(() => {
    useMonitorStore.getState().actions.reset();
    void pollResources();
    void pollGateway();
    const stopResources = everyWhileShown(() => void pollResources(), RESOURCES_EVERY_MS);
    const stopStatus = everyWhileShown(() => void pollGateway(), STATUS_EVERY_MS);
    return () => {
      stopResources();
      stopStatus();
    };
  }, []);

  const used = (u: number | undefined) => (r && u !== undefined ? formatBytes(u) : '--');
  return (
    <div className="page" data-testid="monitor-page">
      <PageHeader back={t('common.back_home')} title={t('monitor.title')} subtitle={t('monitor.subtitle')} />
      <div className="mon-tiles">
        <Card>
          <span className="mon-label">{t('monitor.running_status')}</span>
          <StatusBadge tone={running ? 'success' : 'neutral'} testId="mon-running">
            {t(running ? 'monitor.running' : 'monitor.not_running')}
          </StatusBadge>
        </Card>
        <Card>
          <span className="mon-label">{t('monitor.uptime')}</span>
          <span className="mon-value" data-testid="mon-uptime">
            {formatUptime(uptime, t)}
          </span>
        </Card>
      </div>
      <div className="mon-cards">
        <UsageCard
          id="mon-cpu"
          label={t('monitor.cpu_usage')}
          percent={v.cpuPercent}
          detail={t('monitor.realtime_monitor')}
        />
        <UsageCard
          id="mon-memory"
          label={t('monitor.memory_usage')}
          percent={v.memoryPercent}
          detail={r ? v.memoryText : t('monitor.realtime_monitor')}
        />
        <UsageCard
          id="mon-disk"
          label={t('monitor.disk_usage')}
          percent={v.diskPercent}
          detail={r ? v.diskText : t('monitor.realtime_monitor')}
        />
      </div>
      <ul className="mon-strip" data-testid="mon-strip">
        <li>
          <span>{t('monitor.gateway_status')}</span>
          <strong>{t(running ? 'monitor.status_running' : 'monitor.status_stopped')}</strong>
        </li>
        <li>
          <span>{t('monitor.cpu_usage')}</span>
          <strong>{v.cpuPercent.toFixed(1)}%</strong>
        </li>
        <li>
          <span>{t('monitor.memory_usage')}</span>
          <strong>{used(r?.memory_used_bytes)}</strong>
        </li>
        <li>
          <span>{t('monitor.disk_usage')}</span>
          <strong>{used(r?.disk_used_bytes)}</strong>
        </li>
      </ul>
    </div>
  );
}
