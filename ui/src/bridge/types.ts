// Result and event shapes of the back-end commands the front end uses.
export interface PlatformInfo {
  os: string;
  arch: string;
  os_version: string;
}
export interface DependencyStatus {
  installed: boolean;
  version: string | null;
  meets_requirement: boolean;
  system_available: boolean;
}
export interface DiskEntry {
  mount_point: string;
  total_bytes: number;
  free_bytes: number;
  [k: string]: unknown;
}
export interface SystemResources {
  cpu_usage: number;
  memory_used_bytes: number;
  memory_total_bytes: number;
  disk_used_bytes: number;
  disk_total_bytes: number;
}
// Something of the installation the uninstall had to leave, with the system's reason.
export interface CleanupLeftEntry {
  what: string;
  error: string;
}
export interface CleanupResult {
  success: boolean;
  total_cleaned: number;
  error: string | null;
  // The first entries that stay, and how many stay in all.
  remaining?: CleanupLeftEntry[];
  remaining_count?: number;
}
export interface AppSettings {
  close_to_tray: boolean;
  [k: string]: unknown;
}
export interface LogEvent {
  line: string;
  level?: string;
  i18n_key?: string | null;
  i18n_params?: Record<string, string | number | boolean> | null;
  [k: string]: unknown;
}
export interface ProgressEvent {
  step: number;
  percent: number;
  speed_kbps?: number;
  [k: string]: unknown;
}
export interface ErrorEvent {
  message: string;
  [k: string]: unknown;
}
export interface NpmInstallProgress {
  stage: 'resolving' | 'installing' | 'finalizing' | 'done' | 'failed' | 'cancelled';
  installedCount: number;
  currentPackage: string | null;
  message: string;
}
export interface SnapshotProgress {
  stage: string;
  extractedBytes: number;
  totalBytes: number;
  percent: number;
  message: string;
}
export interface NetworkTestResult {
  officialReachable: boolean;
  officialSpeedKbps: number;
  cdnReachable: boolean;
  cdnSpeedKbps: number;
  installStrategy: string;
  freeBestNodeKbps: number;
  freeBestNpmKbps: number;
  freeBestSpeedKbps: number;
  cdnNodeSpeedKbps: number;
}
// Another program listening on the gateway's port; our gateway then does not run.
export interface PortHolder {
  pid: number | null;
  name: string;
}
export interface GatewayStatus {
  running: boolean;
  http_ok: boolean;
  port?: number;
  pid: number | null;
  uptime_seconds: number | null;
  port_taken_by?: PortHolder | null;
  // The configuration names another port than the one the running gateway holds.
  configured_port?: number;
  // The configuration cannot be read (missing or damaged).
  config_error?: string;
}
export interface ConfiguredModel {
  providerKey?: string | null;
  baseUrl?: string | null;
  modelId?: string | null;
  hasAuth?: boolean;
}
// The payload of the application's own update download ("update-progress").
export interface UpdateProgress {
  downloaded: number;
  total: number;
  percent: number;
  speed_kbps: number;
}
// The tool upgrade moved from one way of installing to another ("cn:migration-event").
export interface MigrationEvent {
  outcome: string;
  detail: string;
}
// A back-end log record ("log://log"); its levels count 1 trace to 5 error.
export interface LogRecord {
  level: number;
  message: string;
}
// The sign-in window's callback ("login-success").
export interface LoginSuccessPayload {
  user_token?: string;
  expire_time?: number;
}
// The popup page's events to the main window.
export interface PopupClicked {
  action: string;
  target: string;
}
export interface PopupDismissed {
  type: string;
  dismissDays?: number;
}
// A speed measurement of one address (test_network_speed).
export interface SpeedTestResult {
  reachable: boolean;
  speed_kbps: number;
  latency_ms?: number;
}
// The outcome of a Node.js or tool install.
export interface InstallResult {
  success: boolean;
  path: string | null;
  error: string | null;
}
// The signed-in member (get_base_info) and this device's record (get_client_device_id).
export interface BaseInfo {
  member_id: number;
  username?: string;
  usericon?: string;
  login_way: number;
}
export interface DeviceInfo {
  device_id: number;
  member_id: number;
  user_token?: string | null;
  username?: string;
  usericon?: string;
}
