import type { TextGroup } from '../types';

export const cli: TextGroup = {};
