import type { TextGroup } from '../types';

export const tour: TextGroup = {
  dashboard_desc:
    'No API Key needed: sign in and talk with the AI on the built-in platform. Click to finish the setup in “AI models”.',
  dashboard_no_quota_desc:
    'The built-in platform is here and ready once you sign in. Click to learn more in “AI models”.',
  dashboard_no_quota_title: 'New: the built-in AI platform',
  dashboard_title: 'New: built-in AI conversations',
  deploy_desc: 'Choose an AI provider; the built-in platform is recommended and needs no API Key',
  deploy_title: 'Step one: choose an AI provider',
  done: 'Got it',
  go_configure: 'Set it up',
  go_explore: 'Take a look',
};
