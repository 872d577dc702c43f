import type { TextGroup } from '../types';

export const failure: TextGroup = {
  checksum: 'The file failed its check; the download may be damaged',
  config_unreadable: 'The Gateway configuration file cannot be read',
  connect: 'Could not connect to the server',
  cut: 'The download was cut off; the file is incomplete',
  disk_full: 'Not enough disk space',
  http: 'The server returned an error ({status})',
  not_found: 'The file was not found on the server (404)',
  permission: 'No permission to access it',
  resolve: 'Could not resolve the server address',
  still_listening: 'The Gateway still listens on port {port}; the service did not stop',
  timeout: 'The connection timed out',
  unknown: 'An unexpected error occurred',
  unreadable_reply: 'The reply from the server could not be read',
};
