import type { TextGroup } from '../types';

export const provider: TextGroup = {};
