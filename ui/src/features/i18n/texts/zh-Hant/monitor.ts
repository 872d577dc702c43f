// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and
// run npm run texts:zh-hant instead of editing this file.
import type { TextGroup } from '../types';

export const monitor = {
  cpu_usage: 'CPU使用率',
  disk_usage: '磁碟使用',
  gateway_status: 'Gateway 狀態',
  memory_usage: '記憶體使用',
  not_running: '未執行',
  realtime_monitor: '即時監控',
  running: '正常執行',
  running_status: '執行狀態',
  status_running: '執行中',
  status_stopped: '已停止',
  subtitle: '即時監控系統資源和執行狀態',
  title: '系統監控',
  uptime: '執行時長',
} satisfies TextGroup;
