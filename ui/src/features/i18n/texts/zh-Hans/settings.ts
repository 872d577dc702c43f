import type { TextGroup } from '../types';

export const settings: TextGroup = {};
