import type { TextGroup } from '../types';

export const home: TextGroup = {
  deploy_button: 'Deploy in one click',
  feature_auto_pc: 'Operates your computer',
  feature_more: 'More to explore',
  feature_organize_files: 'Organizes files',
  feature_remote_phone: 'Takes orders from your phone',
  feature_track_trend: 'Follows trending topics',
  feature_web_report: 'Turns web pages into reports',
  hero_highlight: 'AI personal assistant',
  hero_title: 'The one that really gets work done:',
  slogan_1: 'One sentence, and your computer gets moving',
  slogan_2: 'Hand it your file sorting and report writing',
  slogan_3: 'Runs on your computer; your data stays home',
  slogan_4: 'No command line; deployed in minutes',
  slogan_5: 'Connects to the chat apps you use; give orders from anywhere',
  slogan_6: 'Works well on networks in China; installs fast',
  version_info: 'Version {version}',
};
