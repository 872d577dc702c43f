import type { TextGroup } from '../types';

export const network: TextGroup = {};
