import { Spinner } from '../../shared/ui';
import { LineIcon } from '../../shared/ui/LineIcon';
import { useT } from '../i18n/store';
import { ChannelLogo } from './ChannelLogo';
import { schemaFor } from './channelSchemas';
import type { ChannelItem } from './channelsService';
import { useChannelRemoving, useChannelsActions } from './channelsStore';

function StatusIcon({ status }: { status: string }) {
  if (status === 'running' || status === 'connected')
    return (
      <span className="ch-status" data-tone="success" title={status}>
        <LineIcon name="check" size={14} />
      </span>
    );
  if (status === 'error')
    return (
      <span className="ch-status" data-tone="danger" title={status}>
        <LineIcon name="warning" size={14} />
      </span>
    );
  return <span className="ch-status ch-status-dot" data-tone="neutral" title={status} />;
}

export function ChannelCard({ item, onLogs }: { item: ChannelItem; onLogs: (item: ChannelItem) => void }) {
  const t = useT();
  const row = schemaFor(item.id);
  const removing = useChannelRemoving(item.id);
  const { remove } = useChannelsActions();
  return (
    <div className="ch-card" data-testid={`channel-card-${item.id}`}>
      <ChannelLogo id={item.id} src={row?.logo} />
      <div className="ch-card-body">
        <div className="ch-card-name">
          <span>{row ? t(row.nameKey) : item.id}</span>
          <StatusIcon status={item.status} />
        </div>
        <div className="ch-card-sub">{item.account || item.id}</div>
      </div>
      <div className="ch-card-actions">
        <button type="button" className="ch-icon-btn" title={t('channels.view_logs')} onClick={() => onLogs(item)}>
          <LineIcon name="logs" />
        </button>
        <button
          type="button"
          className="ch-icon-btn ch-danger"
          title={t('channels.remove')}
          disabled={removing}
          onClick={() => void remove(item)}
        >
          {removing ? <Spinner /> : <LineIcon name="trash" />}
        </button>
      </div>
    </div>
  );
}
