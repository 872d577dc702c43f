import type { TextGroup } from '../types';

export const channels: TextGroup = {};
