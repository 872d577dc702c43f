import type { TextGroup } from '../types';

export const auth: TextGroup = {};
