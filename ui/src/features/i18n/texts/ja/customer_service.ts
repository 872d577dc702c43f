import type { TextGroup } from '../types';

export const customerService: TextGroup = {
  copy_failed: 'コピーできませんでした。番号を手動で控えてください',
  off_hours_note: 'サービス時間外はメッセージを残してください。できるだけ早く返信します。',
  qq: 'QQ サポート',
  qq_copied: 'QQ 番号をコピーしました。QQ で友だちに追加すると相談できます',
  qq_number: 'QQ 番号',
  qq_online: '営業時間内はオンラインで、通常数分以内に返信します',
  service_hours: '対応時間：平日 {weekday}、週末 {weekend}',
  title: 'サポートに連絡',
  wechat: 'WeChat サポート',
  wechat_dialog: 'WeChat でスキャンしてサポートに連絡',
  wechat_instruction: 'WeChat の「スキャン」を開き、上の QR コードを読み取ってサポートを追加してください',
  wechat_note: 'WeChat ID {wechat} を検索して追加することもできます',
  wechat_qr_alt: 'WeChat サポートの QR コード',
};
