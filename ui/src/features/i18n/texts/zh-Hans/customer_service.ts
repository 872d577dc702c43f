import type { TextGroup } from '../types';

export const customerService: TextGroup = {};
