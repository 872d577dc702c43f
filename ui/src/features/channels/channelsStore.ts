import { create } from 'zustand';
import { reportEvent, track } from '../analytics/analytics';
import { t } from '../i18n/store';
import { errorText } from '../../bridge/errors';
import { delay } from '../../shared/format';
import { toast } from '../../shared/toast';
import { ChannelEvent } from './channelEvents';
import { listChannels, removeChannel, type ChannelItem } from './channelsService';

const SYNC_STEP_MS = 2000;
const SYNC_LIMIT_MS = 15000;

interface ChannelsState {
  items: ChannelItem[];
  loading: boolean;
  syncing: boolean;
  // A channel handed to the tool that its status never listed: the panel says so.
  unconfirmed: string | null;
  removing: string[];
  actions: {
    load(): Promise<void>;
    sync(channelId: string): Promise<void>;
    remove(item: ChannelItem): Promise<void>;
  };
}

export const initialChannelsData = () => ({
  items: [] as ChannelItem[],
  loading: false,
  syncing: false,
  unconfirmed: null as string | null,
  removing: [] as string[],
});

export const useChannelsStore = create<ChannelsState>((set, get) => ({
  ...initialChannelsData(),
  actions: {
    load: async () => {
      set({ loading: true });
      try {
        const items = await listChannels();
        // A later list that holds the channel confirms it after all.
        set((s) => ({ items, unconfirmed: items.some((c) => c.id === s.unconfirmed) ? null : s.unconfirmed }));
      } catch {
        set({ items: [] });
      } finally {
        set({ loading: false });
      }
    },

    // The tool lists a new channel only once its gateway has picked it up.
    sync: async (channelId) => {
      set({ syncing: true, unconfirmed: null });
      for (let elapsed = 0; elapsed < SYNC_LIMIT_MS;) {
        await delay(SYNC_STEP_MS);
        elapsed += SYNC_STEP_MS;
        try {
          const items = await listChannels();
          if (items.some((c) => c.id === channelId)) {
            set({ items, syncing: false });
            return;
          }
        } catch {
          // the next round asks again
        }
      }
      set({ syncing: false, unconfirmed: channelId });
      await get().actions.load();
    },

    remove: async (item) => {
      set((s) => ({ removing: [...s.removing, item.id] }));
      try {
        await removeChannel(item.id);
        toast.success(t('channels.removed_success', { channel: item.id }));
        reportEvent(ChannelEvent.CHANNEL_REMOVE_SUCCESS);
        track('channel_action', { action: 'remove', channel_id: item.id, status: 'success' });
        set((s) => ({ items: s.items.filter((c) => c.id !== item.id) }));
      } catch (e) {
        const error = errorText(e);
        toast.failure(error, (cause) => t('channels.removed_failed', { error: cause }));
        reportEvent(ChannelEvent.CHANNEL_REMOVE_FAIL);
        track('channel_action', { action: 'remove', channel_id: item.id, status: 'fail', error });
      } finally {
        set((s) => ({ removing: s.removing.filter((id) => id !== item.id) }));
      }
    },
  },
}));

export const useChannelItems = () => useChannelsStore((s) => s.items);
export const useChannelsLoading = () => useChannelsStore((s) => s.loading);
export const useChannelsSyncing = () => useChannelsStore((s) => s.syncing);
export const useChannelUnconfirmed = () => useChannelsStore((s) => s.unconfirmed);
export const useChannelRemoving = (id: string) => useChannelsStore((s) => s.removing.includes(id));
export const useChannelsActions = () => useChannelsStore((s) => s.actions);
export const channelsActions = () => useChannelsStore.getState().actions;
