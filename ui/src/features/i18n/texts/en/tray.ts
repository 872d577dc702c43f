import type { TextGroup } from '../types';

export const tray: TextGroup = {
  check_update: 'Check for updates',
  quit: 'Quit',
  show: 'Show main window',
};
