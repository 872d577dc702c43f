import { openCliUpgradeDialog, useCliUpgradeAvailable } from '../updates/cliUpgradeStore';
import { describeHolder } from '../../shared/format';
import { Card, FailureMessage, StatusBadge } from '../../shared/ui';
import { useAppStore } from '../app/appStore';
import { useT } from '../i18n/store';
import {
  dashActions,
  useAutoStart,
  useGatewayNotice,
  useGatewayState,
  usePendingAction,
  useGatewayNote,
  usePortHolder,
  useToolVersion,
  useUptimeText,
} from './dashboardStore';
import { gatewayAction } from './gatewayFlows';

function GatewayButtons() {
  const t = useT();
  const state = useGatewayState();
  const pending = usePendingAction();
  const trying = useAutoStart().trying;
  const busy = pending !== null;
  if (state === 'running')
    return (
      <div className="dash-row-actions">
        <button type="button" disabled={busy} onClick={() => void gatewayAction('restart')} data-testid="restart">
          {pending === 'restart' ? t('dashboard.restarting') : t('dashboard.restart_service')}
        </button>
        <button type="button" disabled={busy} onClick={() => void gatewayAction('stop')} data-testid="stop">
          {t('dashboard.stop_service')}
        </button>
      </div>
    );
  return (
    <div className="dash-row-actions">
      <button
        type="button"
        className="cta"
        disabled={busy || state === 'loading' || trying}
        onClick={() => void gatewayAction('start')}
        data-testid="start"
      >
        {t('dashboard.start_service')}
      </button>
      {state === 'taken' && (
        <button
          type="button"
          className="link"
          onClick={() => dashActions().set({ tab: 'config' })}
          data-testid="change-port"
        >
          {t('dashboard.change_port')}
        </button>
      )}
    </div>
  );
}

// A stop that did not stop, or a gateway that ended by itself.
function GatewayNoticeLine() {
  const notice = useGatewayNotice();
  if (!notice) return null;
  return (
    <FailureMessage className="dash-gateway-notice" testId="gateway-notice" text={notice.text} detail={notice.detail} />
  );
}

// Which program holds the port, so the user can close it or move ours.
function PortTaken() {
  const t = useT();
  const holder = usePortHolder();
  const port = useAppStore((s) => s.vostrelkConfig.gatewayPort);
  if (!holder) return null;
  return (
    <p className="dash-stat-desc dash-port-taken" role="status" data-testid="port-taken">
      {t('dashboard.port_taken_detail', { port, holder: describeHolder(holder) })}
    </p>
  );
}

// The configuration changed under the running gateway, or cannot be read: said, never hidden
// behind a default port.
function GatewayNoteLine() {
  const t = useT();
  const note = useGatewayNote();
  if (!note) return null;
  if (note.kind === 'port_changed')
    return (
      <p className="dash-stat-desc" role="status" data-testid="gateway-note">
        {t('dashboard.port_changed_running', { port: note.port, configured: note.configured })}
      </p>
    );
  // What the file system or the parser said of the file (a path, a parser's position) is behind 详情.
  return (
    <FailureMessage
      className="dash-stat-desc dash-port-taken"
      testId="gateway-note"
      text={
        note.port !== null
          ? t('dashboard.config_unreadable_running', { port: note.port })
          : t('dashboard.config_unreadable')
      }
      detail={note.error}
    />
  );
}

function UpgradeBadge() {
  const t = useT();
  const target = useCliUpgradeAvailable();
  if (target === null) return null;
  return (
    <button
      type="button"
      className="link dash-upgrade-badge"
      data-testid="tool-upgrade-badge"
      onClick={openCliUpgradeDialog}
    >
      {target ? t('cli_upgrade.update_available_version', { version: target }) : t('cli_upgrade.update_available')}
    </button>
  );
}

export function ServiceOverview() {
  const t = useT();
  const state = useGatewayState();
  const uptime = useUptimeText(t);
  const version = useToolVersion();
  const tone =
    state === 'running' ? 'success' : state === 'loading' ? 'info' : state === 'taken' ? 'danger' : 'neutral';
  const label = { running: 'running', loading: 'checking', stopped: 'stopped', taken: 'port_taken' }[state];
  return (
    <Card title={t('dashboard.service_overview')} testId="service-overview">
      <div className="dash-overview">
        <div className="dash-stat">
          <span className="dash-stat-label">{t('dashboard.current_status')}</span>
          <StatusBadge tone={tone} testId="gateway-state">
            {t(`dashboard.${label}`)}
          </StatusBadge>
          <PortTaken />
          <GatewayNoticeLine />
          <GatewayNoteLine />
          <GatewayButtons />
        </div>
        <div className="dash-stat">
          <span className="dash-stat-label">{t('dashboard.uptime')}</span>
          <span className="dash-stat-value" data-testid="uptime">
            {uptime}
          </span>
          <span className="dash-stat-desc">{t('dashboard.uptime_desc')}</span>
        </div>
        <div className="dash-stat">
          <span className="dash-stat-label">{t('dashboard.version_info')}</span>
          <span className="dash-stat-value" data-testid="tool-version">
            {version}
            <UpgradeBadge />
          </span>
          <span className="dash-stat-desc">{t('dashboard.version_desc')}</span>
        </div>
      </div>
    </Card>
  );
}
