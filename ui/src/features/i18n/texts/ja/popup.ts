import type { TextGroup } from '../types';

export const popup: TextGroup = {
  dismiss_days: '{days} 日間表示しない',
  dismiss_forever: '今後表示しない',
};
