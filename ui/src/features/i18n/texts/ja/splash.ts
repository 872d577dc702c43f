import type { TextGroup } from '../types';

export const splash: TextGroup = {
  checking_device: 'デバイス情報を確認中...',
  device_code: 'デバイスコード：{code}',
  window_title: '{productName}',
};
