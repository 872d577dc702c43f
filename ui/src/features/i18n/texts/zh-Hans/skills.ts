import type { TextGroup } from '../types';

export const skills: TextGroup = {};
