import type { TextGroup } from '../types';

export const monitor: TextGroup = {
  cpu_usage: 'CPU usage',
  disk_usage: 'Disk usage',
  gateway_status: 'Gateway status',
  memory_usage: 'Memory usage',
  not_running: 'Not running',
  realtime_monitor: 'Live monitor',
  running: 'Running normally',
  running_status: 'Status',
  status_running: 'Running',
  status_stopped: 'Stopped',
  subtitle: 'Live view of system resources and status',
  title: 'System monitor',
  uptime: 'Uptime',
};
