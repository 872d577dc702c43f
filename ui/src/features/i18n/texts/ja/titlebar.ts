import type { TextGroup } from '../types';

export const titlebar: TextGroup = {
  app_title: 'Vostrelk デプロイアシスタント',
};
