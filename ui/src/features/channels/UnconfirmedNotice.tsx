import { ErrorState } from '../../shared/ui';
import { LineIcon } from '../../shared/ui/LineIcon';
import { useT } from '../i18n/store';
import { schemaFor } from './channelSchemas';

interface Props {
  channel: string;
  onLogs: (channel: string) => void;
  onRetry: (channel: string) => void;
}

// The tool took the channel but its status never listed it: the user is told, not shown an empty list.
export function UnconfirmedNotice({ channel, onLogs, onRetry }: Props) {
  const t = useT();
  const row = schemaFor(channel);
  const name = row ? t(row.nameKey) : channel;
  return (
    <ErrorState
      testId="channel-unconfirmed"
      icon={<LineIcon name="warning" size={32} />}
      title={t('channels.not_confirmed_title', { channel: name })}
      description={t('channels.not_confirmed_desc')}
      action={
        <div className="ch-state-actions">
          <button type="button" onClick={() => onLogs(channel)}>
            {t('channels.view_logs')}
          </button>
          <button type="button" className="primary" onClick={() => onRetry(channel)}>
            {t('common.retry')}
          </button>
        </div>
      }
    />
  );
}
