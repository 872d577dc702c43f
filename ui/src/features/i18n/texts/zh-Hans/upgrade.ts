import type { TextGroup } from '../types';

export const upgrade: TextGroup = {};
