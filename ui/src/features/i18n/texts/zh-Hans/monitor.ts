import type { TextGroup } from '../types';

export const monitor: TextGroup = {};
