import type { TextGroup } from '../types';

export const global: TextGroup = {
  init_device: 'デバイス情報を初期化中...',
};
