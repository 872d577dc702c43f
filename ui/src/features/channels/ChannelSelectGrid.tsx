import { reportEvent, track } from '../analytics/analytics';
import { useT } from '../i18n/store';
import { toast } from '../../shared/toast';
import { clickEvent, interestEvent } from './channelEvents';
import { ChannelLogo } from './ChannelLogo';
import { visibleSchemas, type ChannelSchema } from './channelSchemas';

export function ChannelSelectGrid({ onPick }: { onPick: (row: ChannelSchema) => void }) {
  const t = useT();
  const pick = (row: ChannelSchema) => {
    if (row.comingSoon) {
      const id = interestEvent(row.id);
      if (id !== undefined) reportEvent(id);
      track('channel_action', { action: 'interest', channel_id: row.id, status: 'success' });
      toast.info(t('channels.coming_soon_toast'));
      return;
    }
    const id = clickEvent(row.id);
    if (id !== undefined) reportEvent(id);
    onPick(row);
  };
  return (
    <div className="ch-select-grid">
      {visibleSchemas().map((row) => (
        <button
          key={row.id}
          type="button"
          className="ch-select-item"
          data-testid={`channel-option-${row.id}`}
          onClick={() => pick(row)}
        >
          <ChannelLogo id={row.id} src={row.logo} size={36} />
          <span className="ch-select-text">
            <span className="ch-select-name">
              {t(row.nameKey)}
              {row.comingSoon && <span className="ch-soon">{t('channels.coming_soon')}</span>}
            </span>
            <span className="ch-select-desc">{t(row.descKey)}</span>
          </span>
        </button>
      ))}
    </div>
  );
}
