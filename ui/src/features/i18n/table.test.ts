import { describe, expect, test } from 'vitest';
import { translate } from './store';
import { TABLE_KEYS } from './tableKeys.fixture';
import { zhHans } from './texts/zh-Hans';

// Every placeholder of a text gets a value, so a format error shows up as "invalid".
function paramsFor(text: string): Record<string, string> {
  return Object.fromEntries([...text.matchAll(/\{\s*([A-Za-z0-9_]+)\s*\}/g)].map((m) => [m[1], 'x']));
}
function raw(key: string): string | undefined {
  let node: unknown = zhHans;
  for (const part of key.split('.')) node = (node as Record<string, unknown> | undefined)?.[part];
  return typeof node === 'string' ? node : undefined;
}

// Keys the front end shows beyond the listed ones: the stages of the snapshot and npm installs,
// and the back end's log lines the list leaves out.
const OUR_KEYS: Record<string, string[]> = {
  channels: ['not_confirmed_desc', 'not_confirmed_title', 'logs_failed'],
  dashboard: [
    'gateway_stopped_unexpectedly',
    'change_port',
    'config_saved_port_taken',
    'port_taken',
    'port_taken_choose',
    'port_taken_detail',
    'port_changed_running',
    'config_unreadable_running',
    'config_unreadable',
    'port_taken_switched',
    'status_port_taken',
    'chat_closed_gateway_stopped',
    'chat_token_missing',
    'open_terminal_failed',
  ],
  cleanup: ['crontab_kept', 'done_incomplete', 'gateway_not_ours', 'left_behind', 'left_more', 'npm_not_uninstalled'],
  login: [
    'base_info_failed',
    'callback_expired',
    'callback_invalid',
    'sign_in_again',
    'flow.expired',
    'flow.invalid',
    'flow.verify_failed',
    'flow.auto_signed_in',
    'flow.user',
    'flow.device_ready',
    'flow.device_ready_retried',
    'flow.device_failed',
    'flow.window_opened',
    'flow.window_failed',
    'flow.fetching_user',
    'flow.welcome_back',
    'flow.user_info_failed',
    'flow.platform_configured',
    'flow.platform_failed',
    'flow.signed_out',
  ],
  platform: [
    'retry_in',
    'purchase_history_failed',
    'balance_auth_expired',
    'balance_auth_expired_hint',
    'balance_last_known',
    'balance_load_failed',
    'balance_load_failed_hint',
    'fragment_merge_failed',
    'relogin',
  ],
  cli: [
    'direct_config_success',
    'direct_config_writing',
    'doctor_elapsed',
    'doctor_failed',
    'doctor_fix_done',
    'doctor_fix_failed',
    'doctor_fix_running',
    'gateway_already_running',
    'gateway_service_retry_failed',
    'install_script_downloading',
    'gateway_port_taken',
    'gateway_port_changed',
    'gateway_running_config_unreadable',
    'gateway_config_unreadable',
  ],
  cli_upgrade: [
    'npm_source_failed',
    'restored_desc',
    'restored_ok',
    'restored_title',
    'big_jump_clean',
    'cancel_install',
    'fast_offer',
    'fast_switch',
    'cancelled_restored',
    'cancelled_restoring',
    'doctor_fix',
    'doctor_fix_done',
    'extracting_node',
    'gateway_started',
    'gateway_stopped',
    'install_cancelled',
    'node_done',
    'npm_upgrade_vostrelk',
    'starting_gateway',
    'stopping_gateway',
    'switch_to_snapshot',
    'tier_cancelled',
    'tier_done',
    'tier_failed',
    'tier_not_kept',
    'tier_npm',
    'tier_snapshot',
    'tiered_start',
    'tried',
    'verifying_new_tree',
    'vostrelk_done',
  ],
  common: ['details', 'not_found_desc', 'not_found_title'],
  wizard: ['step_result_failed'],
  failure: [
    'checksum',
    'config_unreadable',
    'connect',
    'cut',
    'disk_full',
    'http',
    'not_found',
    'permission',
    'resolve',
    'still_listening',
    'timeout',
    'unknown',
    'unreadable_reply',
  ],
  install: [
    'npm_install_cancelled',
    'npm_install_cancelled_restored',
    'npm_install_failed_restored',
    'npm_install_vostrelk',
    'npm_install_vostrelk_done',
  ],
  settings: ['save_failed'],
  shell: ['path_removed', 'shim_created', 'shim_removed'],
  skills: ['unreachable_desc', 'unreachable_title'],
  deploy: [
    'config_port_invalid',
    'config_port_not_saved',
    'health_gateway_not_started',
    'failure_node_download',
    'failure_vostrelk_install',
    'failure_advice_disk',
    'failure_advice_network',
    'failure_advice_permission',
    'failure_advice_retry',
    'source_cdn',
    'source_mirror',
    'source_npm',
    'source_snapshot',
    'manifest_unreadable',
    'manifest_unreadable_detail',
    'path_not_absolute',
    'redeploy_confirm_title',
    'redeploy_confirm_desc',
    'redeploy_confirm_config',
    'redeploy_confirm_channels',
    'redeploy_confirm_workspace',
    'redeploy_confirm_tool',
    'redeploy_confirm_ok',
    'install_snapshot_title',
    'install_stage_downloading',
    'install_stage_verifying',
    'install_stage_cleaning',
    'install_stage_extracting',
    'install_npm_resolving',
    'install_npm_installed',
    'install_npm_finalizing',
    'success_gateway_failed_hint',
    'success_gateway_failed_title',
    'success_gateway_port_taken',
    'cleanup_left_title',
    'cleanup_left_more',
    'run.digest_no_manifest',
    'run.digest_list_failed',
    'run.digest_not_listed',
    'run.tier_failed',
    'run.no_node_version',
    'run.node_too_old',
    'run.node_download_cdn',
    'run.node_downloaded',
    'run.mirror_failed_to_cdn',
    'run.cdn_failed_to_mirror',
    'run.node_download_failed',
    'run.vostrelk_later',
    'run.snapshot_no_manifest',
    'run.snapshot_preparing',
    'run.snapshot_done',
    'run.snapshot_failed',
    'run.snapshot_threw',
    'run.snapshot_failed_cause',
    'run.no_node_version_install',
    'run.node_installed',
    'run.node_extract_time',
    'run.node_install_failed',
    'run.snapshot_failed_to_npm',
    'run.no_vostrelk_version',
    'run.no_npm_source',
    'run.npm_done',
    'run.npm_time',
    'run.npm_cancelled_to_snapshot',
    'run.npm_failed_to_snapshot',
    'run.npm_cancelled',
    'run.npm_failed',
    'run.path_skipped',
    'run.save_path_failed',
    'run.doctor_fix_skipped',
    'run.doctor_fix_running',
    'run.doctor_fix_done',
    'run.doctor_fix_failed',
    'run.doctor_done',
    'run.doctor_failed',
    'run.doctor_not_run',
    'run.health_time',
    'run.deploy_time',
    'run.cdn_speed_failed',
    'run.cdn_node_speed_failed',
    'run.node_lines',
    'run.npm_lines',
    'run.too_few_sources',
    'run.route_unreachable',
    'run.probe_result',
    'run.probe_unreachable',
    'run.route_chosen',
    'run.error_event',
    'run.env_time',
    'run.versions_failed',
    'run.routing_failed',
    'run.network_time',
    'run.download_time',
    'run.install_time',
    'run.config_time',
    'run.config_warning',
  ],
};

describe('the whole simplified-Chinese table', () => {
  const groups = [...new Set([...Object.keys(TABLE_KEYS), ...Object.keys(OUR_KEYS)])];

  test.each(groups)('every key of %s resolves to a formatted text', (group) => {
    const bad = [...(TABLE_KEYS[group] ?? []), ...(OUR_KEYS[group] ?? [])].filter((k) => {
      const key = `${group}.${k}`;
      const text = raw(key);
      if (text === undefined) return true;
      const out = translate('zh-Hans', key, paramsFor(text));
      return out === key || out === 'invalid' || out.trim() === '';
    });
    expect(bad).toEqual([]);
  });

  test('the groups of the table are exactly the listed ones, with no stray keys', () => {
    expect(Object.keys(zhHans).sort()).toEqual([...groups].sort());
    for (const g of groups) {
      const listed = new Set([...(TABLE_KEYS[g] ?? []), ...(OUR_KEYS[g] ?? [])]);
      const flat = (o: object, at = ''): string[] =>
        Object.entries(o).flatMap(([k, v]) => (typeof v === 'object' && v ? flat(v, `${at}${k}.`) : [`${at}${k}`]));
      const stray = flat(zhHans[g] as object).filter((k) => !listed.has(k));
      expect({ group: g, stray }).toEqual({ group: g, stray: [] });
    }
  });
});

// Texts whose exact words the pages promise; a reworded table entry shows up here.
describe('texts read exactly as promised', () => {
  test.each([
    ['platform.login_required_hint', {}, '请登录账号后使用内置平台服务'],
    ['cli_upgrade.update_available', {}, '有新版本'],
    ['cli_upgrade.update_available_version', { version: '2026.2.1' }, 'v2026.2.1 可用'],
    ['dashboard.no_account', { name: 'DeepSeek' }, '还没有账号？点击前往DeepSeek注册'],
    ['dashboard.has_account', {}, '已有账号，点击获取API Key'],
    ['channels.syncing', {}, '正在等待通道就绪…'],
    ['channels.empty_title', {}, '还没有接入任何消息平台'],
    ['skills.empty', {}, '暂无数据'],
    ['skills.search_error', {}, '搜索失败，请稍后重试'],
    ['wizard.http_401', {}, '401: API Key 无效或已过期'],
    ['wizard.verify_err_network', {}, '网络请求失败，请检查网络连接或代理设置'],
  ])('%s', (key, params, text) => {
    expect(translate('zh-Hans', key, params)).toBe(text);
  });
});
