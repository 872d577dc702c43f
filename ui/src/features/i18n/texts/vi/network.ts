import type { TextGroup } from '../types';

export const network: TextGroup = {
  download_complete_mem: 'Đã tải xong (giữ trong bộ nhớ), tổng {size_mb} MB',
  download_saved: 'Đã lưu tệp: {path} ({size_mb} MB, trung bình {avg_speed} MB/s)',
  download_starting: 'Bắt đầu tải: {url}',
  sha256_fail: 'Kiểm tra SHA256 thất bại ❌ mong đợi: {expected} thực tế: {actual}',
  sha256_pass: 'Kiểm tra SHA256 đạt ✅',
  speed_test_body_failed: '[đo tốc độ] Không đọc được phản hồi',
  speed_test_connect_failed: '[đo tốc độ] Kết nối lần {attempt} thất bại: {error}',
  speed_test_download_stats: '[đo tốc độ] Đã thống kê xong lượt tải',
  speed_test_error: '[đo tốc độ] Đo tốc độ bị lỗi',
  speed_test_http_response: '[đo tốc độ] Đã nhận phản hồi từ máy chủ',
  speed_test_result:
    '[đo tốc độ] reachable={reachable}, speed={speed_kbps} KB/s ({mbps} MB/s), latency={latency}ms{suffix}',
  speed_test_retry: '[đo tốc độ] Thử lại lần {attempt}...',
  speed_test_speed_calc: '[đo tốc độ] Đang tính tốc độ...',
  speed_test_url: '[đo tốc độ] {label} #{index}: {url}',
  source_select_start: '[chọn nguồn] Bắt đầu chọn nguồn {type} tốt nhất, số ứng viên: {count}',
  source_selected: '[chọn nguồn] Đã chọn nguồn {type}: url={url}, latency={latency}ms, speed={speed}KB/s',
  npmrc_written: '[chọn nguồn] Đã ghi vào .npmrc: {path}',
  npmrc_write_failed: '[chọn nguồn] ⚠️ Không ghi được .npmrc: {error}',
  download_time: '⏱️ [tải xuống] {file} → {secs}s ({size_mb} MB, {avg_speed} MB/s)',
  speed_test_summary: '[đo tốc độ] Kết quả: reachable={reachable}, speed={speed} KB/s, latency={latency}ms',
};
