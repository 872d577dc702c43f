// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and
// run npm run texts:zh-hant instead of editing this file.
import type { TextGroup } from '../types';

// What went wrong, said in the user's words; the peer's own text stays behind 詳情.
export const failure: TextGroup = {
  checksum: '檔案校驗未通過，下載的檔案可能已損壞',
  config_unreadable: '無法讀取 Gateway 設定檔',
  connect: '無法連線到伺服器',
  cut: '下載中斷，檔案不完整',
  disk_full: '磁碟空間不足',
  http: '伺服器返回錯誤 ({status})',
  not_found: '伺服器上沒有找到所需的檔案 (404)',
  permission: '沒有存取權限',
  resolve: '無法解析伺服器地址',
  still_listening: 'Gateway 仍在監聽連接埠 {port}，服務沒有停下',
  timeout: '連線超時',
  unknown: '發生了意外錯誤',
  unreadable_reply: '伺服器返回的內容無法識別',
};
