import type { TextGroup } from '../types';

export const splash: TextGroup = {
  checking_device: 'Checking the device information...',
  device_code: 'Device code: {code}',
  window_title: '{productName}',
};
