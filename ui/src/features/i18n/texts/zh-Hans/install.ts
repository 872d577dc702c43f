import type { TextGroup } from '../types';

export const install: TextGroup = {};
