import type { TextGroup } from '../types';

export const tour: TextGroup = {
  dashboard_desc:
    'API Key は不要です。ログインするだけで内蔵プラットフォームの AI と対話できます。クリックして「AIモデル」で設定を完了しましょう。',
  dashboard_no_quota_desc:
    '内蔵プラットフォームが登場しました。ログインするとすぐに使えます。クリックして「AIモデル」で詳しく見てみましょう。',
  dashboard_no_quota_title: '新機能：内蔵 AI プラットフォーム',
  dashboard_title: '新機能：内蔵 AI との対話',
  deploy_desc: 'AI プロバイダーを選んでください。API Key 不要の内蔵プラットフォームがおすすめです',
  deploy_title: 'ステップ 1：AI プロバイダーを選ぶ',
  done: 'わかりました',
  go_configure: '設定する',
  go_explore: '見てみる',
};
