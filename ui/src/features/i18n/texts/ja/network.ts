import type { TextGroup } from '../types';

export const network: TextGroup = {
  download_complete_mem: 'ダウンロード完了（ディスクに保存せず）、合計 {size_mb} MB',
  download_saved: 'ファイルを保存しました: {path} ({size_mb} MB, 平均 {avg_speed} MB/s)',
  download_starting: 'ダウンロード開始: {url}',
  sha256_fail: 'SHA256 の検証に失敗しました ❌ 期待値: {expected} 実際: {actual}',
  sha256_pass: 'SHA256 の検証に成功しました ✅',
  speed_test_body_failed: '[速度測定] 応答を読み取れませんでした',
  speed_test_connect_failed: '[速度測定] {attempt} 回目の接続に失敗しました: {error}',
  speed_test_download_stats: '[速度測定] ダウンロードの集計が完了しました',
  speed_test_error: '[速度測定] 測定中にエラーが発生しました',
  speed_test_http_response: '[速度測定] サーバーから応答がありました',
  speed_test_result:
    '[速度測定] reachable={reachable}, speed={speed_kbps} KB/s ({mbps} MB/s), latency={latency}ms{suffix}',
  speed_test_retry: '[速度測定] {attempt} 回目の再試行...',
  speed_test_speed_calc: '[速度測定] 速度を計算中...',
  speed_test_url: '[速度測定] {label} #{index}: {url}',
  source_select_start: '[ソース選択] {type} の最適なソースを選択中、候補数: {count}',
  source_selected: '[ソース選択] {type} ソースを選択: url={url}, latency={latency}ms, speed={speed}KB/s',
  npmrc_written: '[ソース選択] .npmrc に書き込みました: {path}',
  npmrc_write_failed: '[ソース選択] ⚠️ .npmrc に書き込めませんでした: {error}',
  download_time: '⏱️ [ダウンロード] {file} → {secs}s ({size_mb} MB, {avg_speed} MB/s)',
  speed_test_summary: '[速度測定] 結果: reachable={reachable}, speed={speed} KB/s, latency={latency}ms',
};
