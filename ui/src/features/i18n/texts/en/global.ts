import type { TextGroup } from '../types';

export const global: TextGroup = {
  init_device: 'Setting up the device information...',
};
