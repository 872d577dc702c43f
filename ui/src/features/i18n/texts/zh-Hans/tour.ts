import type { TextGroup } from '../types';

export const tour: TextGroup = {};
