import { useT } from '../i18n/store';
import { useEnvRows, useStatusText } from './deployStore';

const LABEL: Record<string, string> = {
  platform: 'deploy.env_os',
  memory: 'deploy.env_memory',
  disk: 'deploy.env_disk',
  node: 'deploy.env_nodejs',
  vostrelk: 'deploy.env_vostrelk',
  route_node: 'deploy.env_route_node',
  route_npm: 'deploy.env_route_npm',
};

export function EnvCheckPanel() {
  const t = useT();
  const rows = useEnvRows();
  const status = useStatusText();
  return (
    <div className="panel env-check">
      <h3>{status && t(status)}</h3>
      <ul className="env-grid">
        {rows.map((r) => (
          <li key={r.id} data-testid={`env-${r.id}`} data-status={r.status}>
            <strong>{t(LABEL[r.id])}</strong> <span>{r.detail}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}
