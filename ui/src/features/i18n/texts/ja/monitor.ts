import type { TextGroup } from '../types';

export const monitor: TextGroup = {
  cpu_usage: 'CPU 使用率',
  disk_usage: 'ディスク使用量',
  gateway_status: 'Gateway の状態',
  memory_usage: 'メモリ使用量',
  not_running: '未実行',
  realtime_monitor: 'リアルタイム監視',
  running: '正常に動作中',
  running_status: '実行状態',
  status_running: '実行中',
  status_stopped: '停止中',
  subtitle: 'システムリソースと実行状態をリアルタイムで監視します',
  title: 'システム監視',
  uptime: '稼働時間',
};
