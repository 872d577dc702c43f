import type { TextGroup } from '../types';

export const cliUpgrade: TextGroup = {};
