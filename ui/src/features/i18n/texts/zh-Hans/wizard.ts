import type { TextGroup } from '../types';

export const wizard: TextGroup = {};
