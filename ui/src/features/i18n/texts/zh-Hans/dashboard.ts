import type { TextGroup } from '../types';

export const dashboard: TextGroup = {};
