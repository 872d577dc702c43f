import type { TextGroup } from '../types';

export const menu: TextGroup = {
  about: 'About',
  about_tagline: 'The AI personal assistant that really gets work done',
  customer_service: 'Contact support',
  exit: 'Quit',
  logout: 'Sign out',
  official_website: 'Official website',
  redeploy: 'Deploy again',
  settings: 'Settings',
  theme_dark: 'Dark',
  theme_light: 'Light',
  theme_mode: 'Theme',
  theme_system: 'Follow system',
  tutorial: 'Tutorial',
};
