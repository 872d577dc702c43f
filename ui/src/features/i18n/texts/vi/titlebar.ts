import type { TextGroup } from '../types';

export const titlebar: TextGroup = {
  app_title: 'Trợ lý triển khai Vostrelk',
};
