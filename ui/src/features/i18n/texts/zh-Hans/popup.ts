import type { TextGroup } from '../types';

export const popup = {
  dismiss_days: '{days}天内不再提醒',
  dismiss_forever: '不再提醒',
} satisfies TextGroup;
