import type { TextGroup } from '../types';

export const splash: TextGroup = {};
