import type { TextGroup } from '../types';

export const popup: TextGroup = {
  dismiss_days: 'Không nhắc lại trong {days} ngày',
  dismiss_forever: 'Không nhắc lại nữa',
};
