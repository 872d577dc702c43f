import type { TextGroup } from '../types';

export const shell: TextGroup = {
  path_removed: '✅ shell の設定ファイルから削除しました',
  shim_created: '✅ vostrelk の起動スクリプトを作成しました',
  shim_removed: '✅ vostrelk の起動スクリプトを削除しました',
};
