import type { TextGroup } from '../types';

export const monitor = {
  cpu_usage: 'CPU使用率',
  disk_usage: '磁盘使用',
  gateway_status: 'Gateway 状态',
  memory_usage: '内存使用',
  not_running: '未运行',
  realtime_monitor: '实时监控',
  running: '正常运行',
  running_status: '运行状态',
  status_running: '运行中',
  status_stopped: '已停止',
  subtitle: '实时监控系统资源和运行状态',
  title: '系统监控',
  uptime: '运行时长',
} satisfies TextGroup;
