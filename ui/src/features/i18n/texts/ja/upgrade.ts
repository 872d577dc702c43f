import type { TextGroup } from '../types';

export const upgrade: TextGroup = {
  already_latest: '最新バージョンです',
  auto_install_note: 'ダウンロード完了後、自動でインストールしてアプリを再起動します',
  cancel_download: 'ダウンロードをキャンセル',
  changelog: '更新内容',
  check_failed: '更新を確認できませんでした。しばらくしてから再試行してください',
  download_complete: 'ダウンロードが完了しました',
  downloading: '新しいバージョンをダウンロード中...',
  error: {
    extract_incomplete: 'インストーラーの展開が不完全です。もう一度ダウンロードしてから再試行してください',
    hash_mismatch:
      'インストーラーの検証に失敗しました。ファイルが破損している可能性があります。もう一度ダウンロードしてください',
    install_generic: 'インストールに失敗しました。しばらくしてから再試行するか、公式サイトからダウンロードしてください',
    installer_not_found: 'インストーラーが見つかりません。もう一度ダウンロードしてください',
    invalid_response: '更新サービスから無効なデータが返されました。しばらくしてから再試行してください',
    io: 'ファイルの読み書きに失敗しました。ディスクの空き容量と権限を確認してください',
    network: 'ネットワーク接続に失敗しました。ネットワークを確認してから再試行してください',
    signature_invalid:
      '新しいバージョンのインストーラーが署名の検証に通らなかったため、インストールを中止しました。公式サイトからダウンロードしてください',
    tcc_protected:
      '現在のフォルダは macOS のセキュリティで保護されているため、アップグレードを完了できません。アプリを「アプリケーション」フォルダに移動してから再試行してください',
    team_mismatch:
      '新しいバージョンのインストーラーは本アプリの開発者の署名ではないため、インストールを中止しました。公式サイトからダウンロードしてください',
    temp_dir_missing: '一時フォルダが存在しないため、インストールを完了できません',
    unknown: 'アップグレード中に不明なエラーが発生しました',
    unpack_limit:
      'インストーラーの展開後のサイズが上限を超えたため、インストールを中止しました。もう一度ダウンロードしてください',
    user_cancelled: 'アップグレードをキャンセルしました',
    vinfo_not_configured: '更新サービスが設定されていません',
  },
  force_desc: '現在のバージョンはサポートが終了しました。引き続き使うには v{version} にアップグレードしてください',
  go_to_website_download: '公式サイトからダウンロード',
  installing_msg: '新しいバージョンをインストール中です。アプリは自動で再起動します...',
  need_upgrade: 'アップグレードが必要です',
  new_version: '新しいバージョンがあります',
  optional_desc: '{productName} v{version} が公開されました',
  package_url_empty: 'インストーラーのアドレスが空です。公式サイトからダウンロードしてください',
  platform_not_supported: 'このプラットフォームは自動更新に対応していません',
  skip: '後で通知',
  skip_for_now: '今回はスキップ',
  skip_version: 'このバージョンをスキップ',
  upgrade_failed: 'アップグレードに失敗しました',
  upgrade_now: '今すぐアップグレード',
  verifying: 'インストーラーを検証中...',
};
