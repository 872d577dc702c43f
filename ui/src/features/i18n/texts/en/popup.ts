import type { TextGroup } from '../types';

export const popup: TextGroup = {
  dismiss_days: 'Do not remind me for {days} days',
  dismiss_forever: 'Do not remind me again',
};
