import type { TextGroup } from '../types';

export const featureShowcase: TextGroup = {
  auto_browse: 'Browse the web for you',
  auto_install_software: 'Install software for you',
  auto_music: 'Play music',
  batch_email: 'Send emails in bulk',
  batch_image: 'Process images in bulk',
  cloud_sync: 'Sync files to the cloud',
  code_deploy: 'Deploy code',
  data_backup: 'Scheduled data backups',
  news_tracker: 'Follow the news',
  organize_desktop: 'Tidy the desktop',
  remote_control: 'Remote control from your phone',
  smart_reminder: 'Smart schedule reminders',
  smart_uninstall: 'Smart uninstall and cleanup',
  stock_tracker: 'Follow stock prices',
  video_convert: 'Convert video formats',
  work_report: 'Write weekly reports',
};
