import { LineIcon, type LineIconName } from '../../shared/ui/LineIcon';
import { useT } from '../i18n/store';
import { useEnvRows, useOffline, useStatusText, type RowStatus } from './deployStore';

const LABEL: Record<string, string> = {
  platform: 'deploy.env_os',
  memory: 'deploy.env_memory',
  disk: 'deploy.env_disk',
  node: 'deploy.env_nodejs',
  vostrelk: 'deploy.env_vostrelk',
  route_node: 'deploy.env_route_node',
  route_npm: 'deploy.env_route_npm',
};

// Each status has its own shape, so a row reads the same without its colour.
export const ROW_ICON: Record<RowStatus, LineIconName> = {
  pending: 'circle',
  running: 'refresh',
  pass: 'check',
  warn: 'warning',
  fail: 'cross',
};

export function EnvCheckPanel() {
  const t = useT();
  const rows = useEnvRows();
  const status = useStatusText();
  const offline = useOffline();
  return (
    <div className="panel env-check">
      <h3>{status && t(status)}</h3>
      {offline && (
        <p className="hint" role="alert" data-testid="env-offline">
          {status === 'deploy.manifest_unreadable'
            ? t('deploy.manifest_unreadable_detail')
            : `${t('deploy.network_both_unreachable')}，${t('deploy.network_check_connection')}`}
        </p>
      )}
      <ul className="env-grid">
        {rows.map((r) => (
          <li key={r.id} data-testid={`env-${r.id}`} data-status={r.status}>
            <span className="env-icon" data-icon={ROW_ICON[r.status]}>
              <LineIcon name={ROW_ICON[r.status]} size={16} />
            </span>
            <span className="env-text">
              <strong>{t(LABEL[r.id])}</strong> <span>{r.detail}</span>
            </span>
          </li>
        ))}
      </ul>
    </div>
  );
}
