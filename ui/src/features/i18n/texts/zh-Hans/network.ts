import type { TextGroup } from '../types';

export const network = {
  download_complete_mem: '下载完成（不落盘），共 {size_mb} MB',
  download_saved: '文件已保存: {path} ({size_mb} MB, 平均 {avg_speed} MB/s)',
  download_starting: '开始下载: {url}',
  sha256_fail: 'SHA256 校验失败 ❌ 期望: {expected} 实际: {actual}',
  sha256_pass: 'SHA256 校验通过 ✅',
  speed_test_body_failed: '[测速] 读取响应失败',
  speed_test_connect_failed: '[测速] 第 {attempt} 次连接失败: {error}',
  speed_test_download_stats: '[测速] 下载统计完成',
  speed_test_error: '[测速] 测速出错',
  speed_test_http_response: '[测速] 已收到服务器响应',
  speed_test_result: '[测速] reachable={reachable}, speed={speed_kbps} KB/s ({mbps} MB/s), latency={latency}ms{suffix}',
  speed_test_retry: '[测速] 第{attempt}次重试...',
  speed_test_speed_calc: '[测速] 正在计算速度...',
  speed_test_url: '[测速] {label} #{index}: {url}',
  source_select_start: '[源择优] 开始 {type} 择优，候选数: {count}',
  source_selected: '[源择优] 命中 {type} 源: url={url}, latency={latency}ms, speed={speed}KB/s',
  npmrc_written: '[源择优] 已写入 .npmrc: {path}',
  npmrc_write_failed: '[源择优] ⚠️ 写入 .npmrc 失败: {error}',
  download_time: '⏱️ [下载] {file} → {secs}s ({size_mb} MB, {avg_speed} MB/s)',
  speed_test_summary: '[测速] 结果: reachable={reachable}, speed={speed} KB/s, latency={latency}ms',
} satisfies TextGroup;
