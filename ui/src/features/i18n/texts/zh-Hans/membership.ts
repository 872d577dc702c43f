import type { TextGroup } from '../types';

export const membership: TextGroup = {};
