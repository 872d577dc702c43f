import type { TextGroup } from '../types';

export const shell: TextGroup = {
  path_removed: '✅ Removed from the shell profile',
  shim_created: '✅ Created the vostrelk launcher script',
  shim_removed: '✅ Removed the vostrelk launcher script',
};
