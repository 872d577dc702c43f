// The typed client of the desktop bridge: every page calls the back end through here.
// The bridge object is injected by the desktop layer into our own pages only.

import type { CommandName } from './commands';

export interface BackendEvent<T> {
  event: string;
  payload: T;
}
export type UnlistenFn = () => void;

interface Bridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, fn: (e: BackendEvent<unknown>) => void): Promise<UnlistenFn>;
  emit(event: string, payload?: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    __VK_IPC__?: Bridge;
  }
}

// Tests replace the bridge through this seam instead of mocking modules.
let override: Bridge | undefined;
export function setBridgeForTests(b: Bridge | undefined): void {
  override = b;
}

function bridge(): Bridge {
  const b = override ?? window.__VK_IPC__;
  if (!b) throw new Error('desktop bridge unavailable');
  return b;
}

export function hasBridge(): boolean {
  return Boolean(override ?? window.__VK_IPC__);
}

// Resolves with the command's JSON result; rejects with its error value unchanged.
export function invoke<T>(cmd: CommandName, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return bridge().invoke(cmd, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

export function listen<T>(event: string, handler: (e: BackendEvent<T>) => void): Promise<UnlistenFn> {
  try {
    return bridge().listen(event, handler as (e: BackendEvent<unknown>) => void);
  } catch (e) {
    return Promise.reject(e);
  }
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return bridge()
    .emit(event, payload)
    .then(() => undefined);
}

// An IPC call raced against a front-end time limit; the back-end command is not cancelled.
export function invokeWithTimeout<T>(cmd: CommandName, args: Record<string, unknown>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${cmd} 前端超时 (${Math.round(ms / 1000)}s)`)), ms);
    invoke<T>(cmd, args).then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      (e) => {
        clearTimeout(timer);
        reject(e);
      },
    );
  });
}

// The framework's window operations on the calling window (or another by label).
export const appWindow = {
  show: (label?: string) => invoke<null>('plugin:window.show', { label }),
  hide: (label?: string) => invoke<null>('plugin:window.hide', { label }),
  setFocus: (label?: string) => invoke<null>('plugin:window.set_focus', { label }),
  close: (label?: string) => invoke<null>('plugin:window.close', { label }),
  minimize: () => invoke<null>('plugin:window.minimize'),
  maximize: () => invoke<null>('plugin:window.maximize'),
  unmaximize: () => invoke<null>('plugin:window.unmaximize'),
  isMaximized: () => invoke<boolean>('plugin:window.is_maximized'),
  isVisible: (label?: string) => invoke<boolean>('plugin:window.is_visible', { label }),
  setTitle: (value: string) => invoke<null>('plugin:window.set_title', { value }),
  startDragging: () => invoke<null>('plugin:window.start_dragging'),
  currentMonitor: () => invoke<Monitor | null>('plugin:window.current_monitor'),
  all: () => invoke<string[]>('plugin:window.get_all_windows'),
};

export interface Monitor {
  name: string;
  position: { x: number; y: number };
  size: { width: number; height: number };
  scaleFactor: number;
}

export interface WindowOptions {
  label: string;
  url: string;
  title?: string;
  width?: number;
  height?: number;
  x?: number;
  y?: number;
  center?: boolean;
  resizable?: boolean;
  decorations?: boolean;
  transparent?: boolean;
  shadow?: boolean;
  alwaysOnTop?: boolean;
  skipTaskbar?: boolean;
  focus?: boolean;
  visible?: boolean;
}

export const createWindow = (options: WindowOptions) =>
  invoke<null>('plugin:webview.create_webview_window', { options });
export const getVersion = () => invoke<string>('plugin:app.version');
export const openUrl = (path: string) => invoke<null>('plugin:shell.open', { path });
export const pickFolder = (title?: string) =>
  invoke<string | null>('plugin:dialog.open', { options: { directory: true, title } });
export const logToBackend = (level: string, message: string) => invoke<null>('plugin:log.log', { level, message });
