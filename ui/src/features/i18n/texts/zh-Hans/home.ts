import type { TextGroup } from '../types';

export const home: TextGroup = {};
