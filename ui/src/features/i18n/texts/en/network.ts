import type { TextGroup } from '../types';

export const network: TextGroup = {
  download_complete_mem: 'Download done (kept in memory), {size_mb} MB',
  download_saved: 'File saved: {path} ({size_mb} MB, average {avg_speed} MB/s)',
  download_starting: 'Downloading: {url}',
  sha256_fail: 'SHA256 check failed ❌ expected: {expected} got: {actual}',
  sha256_pass: 'SHA256 check passed ✅',
  speed_test_body_failed: '[speed test] Could not read the response',
  speed_test_connect_failed: '[speed test] Connection attempt {attempt} failed: {error}',
  speed_test_download_stats: '[speed test] Download statistics done',
  speed_test_error: '[speed test] Speed test error',
  speed_test_http_response: '[speed test] Server responded',
  speed_test_result:
    '[speed test] reachable={reachable}, speed={speed_kbps} KB/s ({mbps} MB/s), latency={latency}ms{suffix}',
  speed_test_retry: '[speed test] Retry {attempt}...',
  speed_test_speed_calc: '[speed test] Working out the speed...',
  speed_test_url: '[speed test] {label} #{index}: {url}',
  source_select_start: '[source selection] Choosing the best {type} source, candidates: {count}',
  source_selected: '[source selection] {type} source chosen: url={url}, latency={latency}ms, speed={speed}KB/s',
  npmrc_written: '[source selection] Written to .npmrc: {path}',
  npmrc_write_failed: '[source selection] ⚠️ Could not write .npmrc: {error}',
  download_time: '⏱️ [download] {file} → {secs}s ({size_mb} MB, {avg_speed} MB/s)',
  speed_test_summary: '[speed test] Result: reachable={reachable}, speed={speed} KB/s, latency={latency}ms',
};
