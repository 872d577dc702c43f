import { useEffect, useState } from 'react';
import { LineIcon } from '../../shared/ui/LineIcon';
import { EmptyState, Spinner, VirtualGrid } from '../../shared/ui';
import { BrandConfig } from '../../shared/brand';
import { reportEvent } from '../analytics/analytics';
import { useT } from '../i18n/store';
import { AddChannelDialog } from './AddChannelDialog';
import { ChannelCard } from './ChannelCard';
import { ChannelEvent } from './channelEvents';
import { ChannelLogsDialog } from './ChannelLogsDialog';
import {
  useChannelItems,
  useChannelsActions,
  useChannelsLoading,
  useChannelsSyncing,
  useChannelUnconfirmed,
} from './channelsStore';
import { UnconfirmedNotice } from './UnconfirmedNotice';
import './channels.css';

// Cards of at least 300 px with 12 px between them, as many as the width holds.
const CARD_MIN_PX = 300;
const GAP_PX = 12;
const CARD_ROW_PX = 84;
const channelColumns = (width: number) => Math.max(1, Math.floor((width + GAP_PX) / (CARD_MIN_PX + GAP_PX)));

// The dashboard's channels tab; it loads its own list, so it also stands alone.
export function ChannelsPanel() {
  const t = useT();
  const items = useChannelItems();
  const loading = useChannelsLoading();
  const syncing = useChannelsSyncing();
  const unconfirmed = useChannelUnconfirmed();
  const { load, sync } = useChannelsActions();
  const [adding, setAdding] = useState(false);
  const [logsOf, setLogsOf] = useState<string | null>(null);

  useEffect(() => {
    reportEvent(ChannelEvent.ENTER_CHANNELS);
    void load();
  }, [load]);

  return (
    <div className="ch-panel" data-testid="channels-panel">
      <header className="ch-head">
        <div>
          <h2 className="ch-title">{t('channels.title')}</h2>
          <p className="ch-desc">{t(BrandConfig.edition === 'intl' ? 'channels.desc_intl' : 'channels.desc_cn')}</p>
        </div>
        <div className="ch-head-actions">
          <button
            type="button"
            className="ch-icon-btn"
            title={t('channels.refresh')}
            aria-label={t('channels.refresh')}
            disabled={loading || syncing}
            onClick={() => void load()}
          >
            <span className={loading || syncing ? 'ch-rotating' : 'ch-still'}>
              <LineIcon name="refresh" />
            </span>
          </button>
          <button type="button" className="primary" onClick={() => setAdding(true)}>
            + {t('channels.add_channel')}
          </button>
        </div>
      </header>

      {loading ? (
        <div className="ch-center">
          <Spinner>{t('channels.loading')}</Spinner>
        </div>
      ) : (
        <>
          {unconfirmed && (
            <UnconfirmedNotice channel={unconfirmed} onLogs={setLogsOf} onRetry={(id) => void sync(id)} />
          )}
          {items.length === 0 && !syncing ? (
            // With the notice above, the empty list says nothing more.
            !unconfirmed && (
              <EmptyState
                icon={<LineIcon name="chat" size={32} />}
                title={t('channels.empty_title')}
                description={t('channels.empty_desc')}
                action={
                  <button type="button" className="primary" onClick={() => setAdding(true)}>
                    {t('channels.add_first')}
                  </button>
                }
              />
            )
          ) : (
            <div className="ch-list">
              <VirtualGrid
                items={items}
                itemKey={(item) => item.id}
                columns={channelColumns}
                estimateRow={CARD_ROW_PX}
                rowClassName="ch-list-row"
                renderItem={(item) => <ChannelCard item={item} onLogs={(i) => setLogsOf(i.id)} />}
              />
              {syncing && (
                <div className="ch-syncing" role="status">
                  <Spinner>{t('channels.syncing')}</Spinner>
                </div>
              )}
            </div>
          )}
        </>
      )}

      <AddChannelDialog open={adding} onClose={() => setAdding(false)} onAdded={(id) => void sync(id)} />
      <ChannelLogsDialog channel={logsOf} onClose={() => setLogsOf(null)} />
    </div>
  );
}
