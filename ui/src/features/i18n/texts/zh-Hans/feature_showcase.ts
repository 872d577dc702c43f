import type { TextGroup } from '../types';

export const featureShowcase: TextGroup = {};
