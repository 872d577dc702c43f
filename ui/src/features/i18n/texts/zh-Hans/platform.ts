import type { TextGroup } from '../types';

export const platform: TextGroup = {};
