import type { TextGroup } from '../types';

export const common: TextGroup = {
  back: 'Back',
  back_home: 'Back to home',
  cancel: 'Cancel',
  close: 'Close',
  confirm: 'Confirm',
  copied: 'Copied',
  copy: 'Copy',
  details: 'Details',
  days: 'days',
  hours: 'hours',
  loading: 'Loading...',
  minutes: 'minutes',
  open_directory: 'Open folder',
  recommend: 'Recommended',
  retry: 'Retry',
  save: 'Save',
  seconds: 'seconds',
  unknown_error: 'Unknown error',
  version: 'Version',
};
