// Every command name the front end sends; a test checks each against the back end's dispatcher table.
import type { CommandMap } from '../commandMap';
import { accountCommands } from './account';
import { channelsCommands } from './channels';
import { dashboardCommands } from './dashboard';
import { deployCommands } from './deploy';
import { frameCommands } from './frame';
import { frameworkCommands } from './framework';
import { popupCommands } from './popup';
import { providerCommands } from './provider';
import { settingsCommands } from './settings';
import { skillsCommands } from './skills';
import { tokenCommands } from './token';
import { updatesCommands } from './updates';

export const COMMANDS = [
  ...accountCommands,
  ...channelsCommands,
  ...dashboardCommands,
  ...deployCommands,
  ...frameCommands,
  ...frameworkCommands,
  ...popupCommands,
  ...providerCommands,
  ...settingsCommands,
  ...skillsCommands,
  ...tokenCommands,
  ...updatesCommands,
] as const;

export type CommandName = keyof CommandMap;

// The lists name exactly the commands the map types: a name in one and not the other does not compile.
type Listed = (typeof COMMANDS)[number];
type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
export const commandMapComplete: Same<Listed, CommandName> = true;
