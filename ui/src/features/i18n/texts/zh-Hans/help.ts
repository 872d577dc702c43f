import type { TextGroup } from '../types';

export const help: TextGroup = {};
