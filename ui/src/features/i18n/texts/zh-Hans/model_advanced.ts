import type { TextGroup } from '../types';

export const modelAdvanced: TextGroup = {};
