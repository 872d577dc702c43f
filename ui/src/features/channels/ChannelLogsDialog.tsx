import { useCallback, useEffect, useState } from 'react';
import { Dialog, FailureMessage } from '../../shared/ui';
import { reportEvent, track } from '../analytics/analytics';
import { useT } from '../i18n/store';
import { errorText } from '../../bridge/errors';
import { ChannelEvent } from './channelEvents';
import { channelLogs } from './channelsService';

export function ChannelLogsDialog({ channel, onClose }: { channel: string | null; onClose: () => void }) {
  const t = useT();
  const [text, setText] = useState('');
  const [failure, setFailure] = useState('');
  const [loading, setLoading] = useState(false);

  const load = useCallback(async (id: string) => {
    setLoading(true);
    setFailure('');
    try {
      setText(await channelLogs(id));
    } catch (e) {
      setText('');
      setFailure(errorText(e));
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    if (!channel) return;
    reportEvent(ChannelEvent.CHANNEL_VIEW_LOGS);
    track('channel_action', { action: 'view_logs', channel_id: channel, status: 'success' });
    setText('');
    void load(channel);
  }, [channel, load]);

  return (
    <Dialog
      open={channel !== null}
      onOpenChange={(o) => !o && onClose()}
      title={t('channels.logs_title', { channel: channel ?? '' })}
      size="l"
      testId="channel-logs-dialog"
      footer={
        <button type="button" disabled={loading || !channel} onClick={() => channel && void load(channel)}>
          {t('channels.refresh')}
        </button>
      }
    >
      {loading ? (
        <p className="ch-muted">{t('channels.loading')}</p>
      ) : failure ? (
        <FailureMessage
          testId="channel-logs-failure"
          text={(cause) => t('channels.logs_failed', { error: cause })}
          error={failure}
        />
      ) : (
        <pre className="ch-logs" data-testid="channel-logs-text">
          {text || t('channels.no_logs')}
        </pre>
      )}
    </Dialog>
  );
}
