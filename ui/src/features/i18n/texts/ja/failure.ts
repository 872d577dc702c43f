import type { TextGroup } from '../types';

export const failure: TextGroup = {
  checksum: 'ファイルの検証に失敗しました。ダウンロードしたファイルが破損している可能性があります',
  config_unreadable: 'Gateway の設定ファイルを読み取れません',
  connect: 'サーバーに接続できません',
  cut: 'ダウンロードが中断され、ファイルが不完全です',
  disk_full: 'ディスクの空き容量が不足しています',
  http: 'サーバーがエラーを返しました ({status})',
  not_found: '必要なファイルがサーバー上に見つかりません (404)',
  permission: 'アクセス権限がありません',
  resolve: 'サーバーのアドレスを解決できません',
  still_listening: 'Gateway がポート {port} で待ち受けたままで、サービスが停止していません',
  timeout: '接続がタイムアウトしました',
  unknown: '予期しないエラーが発生しました',
  unreadable_reply: 'サーバーの応答を読み取れません',
};
