// The argument and result types of every command the front end sends. `invoke` reads them from
// here: a call with a wrong or missing argument, or a result read as the wrong type, does not
// compile. Argument keys are the back end's camelCase keys (the table's `c.arg<T>("key")`).
import type { CliCheckResult, TieredArgs, TieredResult, VinfoAnswer } from '../features/updates/updatesApi';
import type { SelectedDeploySource } from '../features/deploy/sources';
import type { DoctorCheckItem } from '../features/deploy/deployStore';
import type { AdvancedSettings, PortCheck } from '../features/provider/providerService';
import type { DirectArgs, OnboardArgs } from '../features/provider/wizardRules';
import type { SkillDetail } from '../features/skills/skillFormat';
import type { BrowseOptions, SearchResponse } from '../features/skills/skillsService';
import type {
  AutoConfigureResult,
  BalanceResult,
  PlatformModel,
  PurchaseRecord,
  UsageResult,
} from '../features/token/tokenApi';
import type { Monitor, WindowOptions } from './ipc';
import type {
  AppSettings,
  BaseInfo,
  CleanupResult,
  ConfiguredModel,
  DependencyStatus,
  DeviceInfo,
  GatewayStatus,
  InstallResult,
  PlatformInfo,
  SpeedTestResult,
  SystemResources,
} from './types';

// A command that takes no arguments.
type NoArgs = Record<string, never>;
type Cmd<A, R> = { args: A; result: R };
type Label = { label?: string };
type ToolBin = { vostrelkBin?: string | null };
type MemberIds = { userToken: string; pcid: string; memberId: number | null; deviceId: number | null };
type SourceArgs = {
  sourceType: 'node' | 'npm';
  candidates: readonly unknown[];
  npmrcPath?: string;
  sampleBytes?: number;
};

export interface CommandMap {
  // account and analytics
  generate_pcid: Cmd<NoArgs, string>;
  get_cached_pcid: Cmd<NoArgs, string | null>;
  get_base_info: Cmd<{ pcid: string; userToken: string }, BaseInfo>;
  get_client_device_id: Cmd<{ pcid: string; userToken: string | null }, DeviceInfo>;
  open_login_window: Cmd<NoArgs, null>;
  clear_login_session: Cmd<NoArgs, null>;
  platform_auto_configure: Cmd<MemberIds, AutoConfigureResult>;
  send_event_report: Cmd<{ endpoint: string; v: string; a: number; u: number; p: string; m: number }, number>;
  is_ga4_debug_enabled: Cmd<NoArgs, boolean>;
  send_ga4_event: Cmd<{ measurementId: string; apiSecret: string; payload: string }, number | null>;
  analytics_store_append: Cmd<{ lines: string }, null>;
  analytics_store_read_pending: Cmd<NoArgs, string>;
  analytics_store_clear: Cmd<NoArgs, null>;
  fetch_popup_config: Cmd<{ url: string }, unknown>;
  // channels
  add_channel: Cmd<{ channel: string; flags: string[] }, string>;
  enable_channel_plugin: Cmd<{ id: string }, string>;
  get_channel_logs: Cmd<{ channel: string; lines: number }, string>;
  get_vostrelk_version: Cmd<ToolBin, string>;
  install_channel_plugin: Cmd<{ package: string }, string>;
  launch_channel_login: Cmd<{ channel: string }, null>;
  list_channels: Cmd<NoArgs, unknown>;
  list_plugins: Cmd<NoArgs, { plugins?: unknown }>;
  remove_channel: Cmd<{ channel: string }, string>;
  write_channel_config: Cmd<{ channel: string; config: Record<string, unknown> }, null>;
  // dashboard and gateway
  check_gateway_status: Cmd<ToolBin, GatewayStatus>;
  check_port_available: Cmd<{ port: number }, PortCheck>;
  detect_platform: Cmd<NoArgs, PlatformInfo>;
  get_config_gateway_port: Cmd<NoArgs, number>;
  get_configured_model: Cmd<NoArgs, ConfiguredModel | null>;
  get_gateway_token: Cmd<NoArgs, string | null>;
  get_home_dir: Cmd<NoArgs, string>;
  get_install_path: Cmd<NoArgs, string | null>;
  get_system_resources: Cmd<NoArgs, SystemResources>;
  is_ai_auth_configured: Cmd<NoArgs, boolean>;
  is_vostrelk_deployed: Cmd<NoArgs, boolean>;
  open_directory: Cmd<{ path: string }, null>;
  open_terminal: Cmd<NoArgs, null>;
  open_terminal_with_command: Cmd<{ command: string }, null>;
  restart_gateway: Cmd<ToolBin, unknown>;
  start_gateway: Cmd<ToolBin & { silent?: boolean }, unknown>;
  stop_gateway: Cmd<ToolBin, unknown>;
  update_gateway_port: Cmd<{ port: number }, unknown>;
  // deploy
  check_dependency: Cmd<{ name: string }, DependencyStatus>;
  cleanup_vostrelk: Cmd<NoArgs, CleanupResult>;
  download_to_file: Cmd<
    { url: string; destPath: string; sha256: string; step: number },
    { success: boolean; path: string; verified: boolean }
  >;
  ensure_path_env: Cmd<{ dir: string }, unknown>;
  fetch_cdn_manifest: Cmd<{ url: string }, string>;
  get_disk_info: Cmd<NoArgs, string>;
  install_member_deps_snapshot: Cmd<{ manifestJson: string; installDir: string }, InstallResult>;
  install_vostrelk_via_npm_progress: Cmd<
    { installDir: string; nodePath: string | null; version: string | undefined; registry: string | null },
    InstallResult
  >;
  is_skip_doctor_fix: Cmd<NoArgs, boolean>;
  reset_file_download_cancel: Cmd<NoArgs, null>;
  reset_npm_install_cancel: Cmd<NoArgs, null>;
  save_install_path: Cmd<{ installPath: string }, null>;
  select_best_deploy_source: Cmd<SourceArgs, SelectedDeploySource>;
  setup_shell_integration: Cmd<{ enable: boolean }, unknown>;
  silent_install_node: Cmd<{ archivePath: string; installDir: string }, InstallResult>;
  run_doctor: Cmd<ToolBin, DoctorCheckItem[] | null>;
  run_doctor_fix: Cmd<NoArgs, unknown>;
  test_network_speed: Cmd<
    { url: string; timeoutMs: number; sampleBytes: number; fallbackUrls?: string[] },
    SpeedTestResult | null
  >;
  // the frame
  get_app_version: Cmd<NoArgs, string>;
  get_installer_language: Cmd<NoArgs, string | null>;
  set_installer_language: Cmd<{ lang: string }, null>;
  is_devtools_enabled: Cmd<NoArgs, boolean>;
  request_exit: Cmd<NoArgs, null>;
  update_tray_menu: Cmd<{ showText: string; checkUpdateText: string; quitText: string }, null>;
  get_app_settings: Cmd<NoArgs, AppSettings>;
  get_union_id_cmd: Cmd<NoArgs, number>;
  credential_store_read: Cmd<{ name: string }, string | null>;
  credential_store_write: Cmd<{ name: string; secret: string }, null>;
  credential_store_remove: Cmd<{ name: string }, null>;
  // provider
  get_model_advanced_settings: Cmd<{ providerKey: string }, AdvancedSettings>;
  run_onboard: Cmd<OnboardArgs, boolean>;
  update_default_model: Cmd<{ providerKey: string; modelId: string }, null>;
  update_model_advanced_settings: Cmd<
    { providerKey: string; contextWindow: number | null; maxTokens: number | null },
    null
  >;
  verify_api_key: Cmd<{ baseUrl: string; apiKey: string; modelId: string }, null>;
  write_provider_config_direct: Cmd<DirectArgs, boolean>;
  // settings
  set_app_setting: Cmd<{ key: 'close_to_tray' | 'news_push_enabled'; value: boolean }, null>;
  // skills
  install_skill: Cmd<{ slug: string }, string>;
  is_skill_installed: Cmd<{ slug: string }, boolean>;
  pelvask_get_detail: Cmd<{ slug: string }, SkillDetail>;
  pelvask_get_readme: Cmd<{ slug: string }, string>;
  pelvask_search: Cmd<{ query: string; limit: number; options: BrowseOptions; cursor?: string }, SearchResponse>;
  // the built-in platform
  token_chat: Cmd<{ body: unknown; requestId: string }, unknown>;
  token_check_bridge_health: Cmd<NoArgs, boolean>;
  token_clear_token: Cmd<NoArgs, null>;
  token_fetch_user_token: Cmd<MemberIds, unknown>;
  token_get_balance: Cmd<NoArgs, BalanceResult>;
  token_get_models: Cmd<NoArgs, { data?: PlatformModel[] }>;
  token_get_purchase_history: Cmd<
    // The bridge takes the device id of the records query as text.
    { memberId: number | null; deviceId: string | null },
    { records?: PurchaseRecord[] | null }
  >;
  token_get_usage: Cmd<{ page: number; model: string | null }, UsageResult>;
  token_has_stored_token: Cmd<NoArgs, boolean>;
  token_merge_fragment: Cmd<{ sourceTokenId: number; targetTokenId: number; memberId: number }, unknown>;
  token_refresh_current_token: Cmd<{ memberId: number }, unknown>;
  token_save_token: Cmd<{ token: string; userId: number }, null>;
  // updates
  check_cli_update: Cmd<{ manifestJson: string }, CliCheckResult>;
  install_cli_upgrade_tiered: Cmd<TieredArgs, TieredResult>;
  request_upgrade_snapshot_switch: Cmd<NoArgs, null>;
  cancel_npm_install: Cmd<NoArgs, null>;
  cancel_file_download: Cmd<NoArgs, null>;
  check_update_vinfo: Cmd<{ s: string; v: string; a: number; u: number; p: string; lang: string }, VinfoAnswer>;
  compare_versions: Cmd<{ a: string; b: string }, number>;
  get_platform_key: Cmd<NoArgs, string>;
  get_temp_dir: Cmd<NoArgs, string>;
  download_update: Cmd<{ url: string; savePath: string; expectedMd5: string }, string>;
  cancel_download: Cmd<NoArgs, null>;
  install_update: Cmd<{ filePath: string }, null>;
  take_restored_upgrade: Cmd<NoArgs, boolean>;
  // the framework's own commands
  'plugin:app.version': Cmd<NoArgs, string>;
  'plugin:autostart.disable': Cmd<NoArgs, null>;
  'plugin:autostart.enable': Cmd<NoArgs, null>;
  'plugin:autostart.is_enabled': Cmd<NoArgs, boolean>;
  'plugin:dialog.open': Cmd<{ options: { directory: boolean; title?: string; defaultPath?: string } }, string | null>;
  'plugin:log.log': Cmd<{ level: string; message: string }, null>;
  'plugin:shell.open': Cmd<{ path: string }, null>;
  'plugin:webview.create_webview_window': Cmd<{ options: WindowOptions }, null>;
  'plugin:window.close': Cmd<Label, null>;
  'plugin:window.current_monitor': Cmd<NoArgs, Monitor | null>;
  'plugin:window.get_all_windows': Cmd<NoArgs, string[]>;
  'plugin:window.hide': Cmd<Label, null>;
  'plugin:window.is_maximized': Cmd<NoArgs, boolean>;
  'plugin:window.is_visible': Cmd<Label, boolean>;
  'plugin:window.maximize': Cmd<NoArgs, null>;
  'plugin:window.minimize': Cmd<NoArgs, null>;
  'plugin:window.set_focus': Cmd<Label, null>;
  'plugin:window.set_title': Cmd<{ value: string }, null>;
  'plugin:window.show': Cmd<Label, null>;
  'plugin:window.start_dragging': Cmd<NoArgs, null>;
  'plugin:window.unmaximize': Cmd<NoArgs, null>;
}

export type CommandArgs<C extends keyof CommandMap> = CommandMap[C]['args'];
export type CommandResult<C extends keyof CommandMap> = CommandMap[C]['result'];
// The arguments parameter of a call: optional where the command needs none.
export type ArgsParam<C extends keyof CommandMap> =
  NoArgs extends CommandArgs<C> ? [args?: CommandArgs<C>] : [args: CommandArgs<C>];
