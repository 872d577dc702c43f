import type { TextGroup } from '../types';

export const hint: TextGroup = {};
