import { useEffect } from 'react';
import { PageHeader } from '../../shared/ui/PageHeader';
import { Card, ProgressBar, StatusBadge } from '../../shared/ui';
import { everyWhileShown } from '../../shared/whileShown';
import { useT } from '../i18n/store';
import {
  type Figure,
  pollGateway,
  pollResources,
  useMonitorRunning,
  useMonitorStore,
  useMonitorUptimeText,
  useShownPercent,
  useUsageText,
  useUsedBytes,
} from './monitorStore';
import './monitor.css';

const RESOURCES_EVERY_MS = 3000;
const STATUS_EVERY_MS = 10000;

// The page reads nothing itself: each tile, card and strip entry selects what it shows, so a
// reading renders the parts whose figure changed and no other.
function RunningTile() {
  const t = useT();
  const running = useMonitorRunning();
  return (
    <Card>
      <span className="mon-label">{t('monitor.running_status')}</span>
      <StatusBadge tone={running ? 'success' : 'neutral'} testId="mon-running">
        {t(running ? 'monitor.running' : 'monitor.not_running')}
      </StatusBadge>
    </Card>
  );
}

function UptimeTile() {
  const t = useT();
  const uptime = useMonitorUptimeText(t);
  return (
    <Card>
      <span className="mon-label">{t('monitor.uptime')}</span>
      <span className="mon-value" data-testid="mon-uptime">
        {uptime}
      </span>
    </Card>
  );
}

function UsageCard({ figure, label }: { figure: Figure; label: string }) {
  const t = useT();
  const percent = useShownPercent(figure);
  const usage = useUsageText(figure);
  return (
    <Card testId={`mon-${figure}`}>
      <div className="mon-usage">
        <span className="mon-label">{label}</span>
        <span className="mon-value">{percent}%</span>
        <ProgressBar value={Number(percent)} detail={null} gauge />
        <span className="mon-detail">{usage ?? t('monitor.realtime_monitor')}</span>
      </div>
    </Card>
  );
}

function GatewayEntry({ label }: { label: string }) {
  const t = useT();
  const running = useMonitorRunning();
  return (
    <li>
      <span>{label}</span>
      <strong>{t(running ? 'monitor.status_running' : 'monitor.status_stopped')}</strong>
    </li>
  );
}

function CpuEntry({ label }: { label: string }) {
  const percent = useShownPercent('cpu');
  return (
    <li>
      <span>{label}</span>
      <strong>{percent}%</strong>
    </li>
  );
}

function UsedEntry({ figure, label }: { figure: Exclude<Figure, 'cpu'>; label: string }) {
  const used = useUsedBytes(figure);
  return (
    <li>
      <span>{label}</span>
      <strong>{used}</strong>
    </li>
  );
}

export function MonitorPage() {
  const t = useT();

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

  return (
    <div className="page" data-testid="monitor-page">
      <PageHeader back={t('common.back_home')} title={t('monitor.title')} subtitle={t('monitor.subtitle')} />
      <div className="mon-tiles">
        <RunningTile />
        <UptimeTile />
      </div>
      <div className="mon-cards">
        <UsageCard figure="cpu" label={t('monitor.cpu_usage')} />
        <UsageCard figure="memory" label={t('monitor.memory_usage')} />
        <UsageCard figure="disk" label={t('monitor.disk_usage')} />
      </div>
      <ul className="mon-strip" data-testid="mon-strip">
        <GatewayEntry label={t('monitor.gateway_status')} />
        <CpuEntry label={t('monitor.cpu_usage')} />
        <UsedEntry figure="memory" label={t('monitor.memory_usage')} />
        <UsedEntry figure="disk" label={t('monitor.disk_usage')} />
      </ul>
    </div>
  );
}
