import type { TextGroup } from '../types';

export const titlebar = {
  app_title: 'Vostrelk部署助手',
} satisfies TextGroup;
