// The groups the first screen shows (home page, title bar, main menu, tray, device start-up,
// not-found page). They
// are in the first script; the rest of the table arrives with the first page that needs it.
import type { TextTable } from '../types';
import { common } from './common';
import { global } from './global';
import { homev2 } from './homev2';
import { menu } from './menu';
import { titlebar } from './titlebar';
import { tray } from './tray';

export const firstScreenTexts: TextTable = { common, global, homev2, menu, titlebar, tray };
