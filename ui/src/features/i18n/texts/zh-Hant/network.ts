// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and
// run npm run texts:zh-hant instead of editing this file.
import type { TextGroup } from '../types';

export const network = {
  download_complete_mem: '下載完成（不落盤），共 {size_mb} MB',
  download_saved: '檔案已儲存: {path} ({size_mb} MB, 平均 {avg_speed} MB/s)',
  download_starting: '開始下載: {url}',
  sha256_fail: 'SHA256 校驗失敗 ❌ 期望: {expected} 實際: {actual}',
  sha256_pass: 'SHA256 校驗通過 ✅',
  speed_test_body_failed: '[測速] 讀取回應失敗',
  speed_test_connect_failed: '[測速] 第 {attempt} 次連線失敗: {error}',
  speed_test_download_stats: '[測速] 下載統計完成',
  speed_test_error: '[測速] 測速出錯',
  speed_test_http_response: '[測速] 已收到伺服器回應',
  speed_test_result: '[測速] reachable={reachable}, speed={speed_kbps} KB/s ({mbps} MB/s), latency={latency}ms{suffix}',
  speed_test_retry: '[測速] 第{attempt}次重試...',
  speed_test_speed_calc: '[測速] 正在計算速度...',
  speed_test_url: '[測速] {label} #{index}: {url}',
  source_select_start: '[源擇優] 開始 {type} 擇優，候選數: {count}',
  source_selected: '[源擇優] 命中 {type} 源: url={url}, latency={latency}ms, speed={speed}KB/s',
  npmrc_written: '[源擇優] 已寫入 .npmrc: {path}',
  npmrc_write_failed: '[源擇優] ⚠️ 寫入 .npmrc 失敗: {error}',
  download_time: '⏱️ [下載] {file} → {secs}s ({size_mb} MB, {avg_speed} MB/s)',
  speed_test_summary: '[測速] 結果: reachable={reachable}, speed={speed} KB/s, latency={latency}ms',
} satisfies TextGroup;
