import type { TextGroup } from '../types';

export const login: TextGroup = {};
