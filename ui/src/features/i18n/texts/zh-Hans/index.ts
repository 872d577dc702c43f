// The master table: simplified Chinese, namespace "app"; one file per key group.
import type { TextTable } from '../types';
import { auth } from './auth';
import { channels } from './channels';
import { cleanup } from './cleanup';
import { cli } from './cli';
import { cliUpgrade } from './cli_upgrade';
import { common } from './common';
import { config } from './config';
import { customerService } from './customer_service';
import { dashboard } from './dashboard';
import { deploy } from './deploy';
import { editMenu } from './edit_menu';
import { failure } from './failure';
import { featureShowcase } from './feature_showcase';
import { global } from './global';
import { help } from './help';
import { hint } from './hint';
import { home } from './home';
import { homev2 } from './homev2';
import { install } from './install';
import { login } from './login';
import { membership } from './membership';
import { menu } from './menu';
import { modelAdvanced } from './model_advanced';
import { monitor } from './monitor';
import { network } from './network';
import { platform } from './platform';
import { popup } from './popup';
import { provider } from './provider';
import { settings } from './settings';
import { shell } from './shell';
import { skills } from './skills';
import { splash } from './splash';
import { titlebar } from './titlebar';
import { tour } from './tour';
import { tray } from './tray';
import { upgrade } from './upgrade';
import { wizard } from './wizard';

const master = {
  auth,
  channels,
  cleanup,
  cli,
  cli_upgrade: cliUpgrade,
  common,
  config,
  customer_service: customerService,
  dashboard,
  deploy,
  edit_menu: editMenu,
  failure,
  feature_showcase: featureShowcase,
  global,
  help,
  hint,
  home,
  homev2,
  install,
  login,
  membership,
  menu,
  model_advanced: modelAdvanced,
  monitor,
  network,
  platform,
  popup,
  provider,
  settings,
  shell,
  skills,
  splash,
  titlebar,
  tour,
  tray,
  upgrade,
  wizard,
} satisfies TextTable;

// The master's own type keeps its keys, for the checked keys of the code.
export type MasterTable = typeof master;
export const zhHans: TextTable = master;
