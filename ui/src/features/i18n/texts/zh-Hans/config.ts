import type { TextGroup } from '../types';

export const config: TextGroup = {};
