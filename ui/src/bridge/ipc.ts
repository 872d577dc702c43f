// The typed client of the desktop bridge: every page calls the back end through here.
// The bridge object is injected by the desktop layer into our own pages only.

import type { CommandName } from './commands';
import type { ArgsParam, CommandArgs, CommandResult } from './commandMap';
import { FRONTEND_TIMEOUT } from './errors';
import type { EventName, EventPayload } from './events';
import { t } from '../features/i18n/store';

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

// Resolves with the command's JSON result; rejects with its error value unchanged (read it with
// bridgeError of ./errors).
export function invoke<C extends CommandName>(cmd: C, ...[args]: ArgsParam<C>): Promise<CommandResult<C>> {
  try {
    return bridge().invoke(cmd, args ?? {}) as Promise<CommandResult<C>>;
  } catch (e) {
    return Promise.reject(e);
  }
}

export function listen<E extends EventName>(
  event: E,
  handler: (e: BackendEvent<EventPayload<E>>) => void,
): Promise<UnlistenFn> {
  try {
    return bridge().listen(event, handler as (e: BackendEvent<unknown>) => void);
  } catch (e) {
    return Promise.reject(e);
  }
}

export function emit<E extends EventName>(event: E, payload?: EventPayload<E>): Promise<void> {
  return bridge()
    .emit(event, payload)
    .then(() => undefined);
}

// An IPC call raced against a front-end time limit; the back-end command is not cancelled.
export function invokeWithTimeout<C extends CommandName>(
  cmd: C,
  args: CommandArgs<C>,
  ms: number,
): Promise<CommandResult<C>> {
  type T = CommandResult<C>;
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => {
      const text = t('common.frontend_timeout', { command: cmd, secs: Math.round(ms / 1000) });
      reject(Object.assign(new Error(text), { code: FRONTEND_TIMEOUT }));
    }, ms);
    (invoke as (c: C, a: CommandArgs<C>) => Promise<T>)(cmd, args).then(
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
  show: (label?: string) => invoke('plugin:window.show', { label }),
  hide: (label?: string) => invoke('plugin:window.hide', { label }),
  setFocus: (label?: string) => invoke('plugin:window.set_focus', { label }),
  close: (label?: string) => invoke('plugin:window.close', { label }),
  minimize: () => invoke('plugin:window.minimize'),
  maximize: () => invoke('plugin:window.maximize'),
  unmaximize: () => invoke('plugin:window.unmaximize'),
  isMaximized: () => invoke('plugin:window.is_maximized'),
  isVisible: (label?: string) => invoke('plugin:window.is_visible', { label }),
  setTitle: (value: string) => invoke('plugin:window.set_title', { value }),
  startDragging: () => invoke('plugin:window.start_dragging'),
  currentMonitor: () => invoke('plugin:window.current_monitor'),
  all: () => invoke('plugin:window.get_all_windows'),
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

export const createWindow = (options: WindowOptions) => invoke('plugin:webview.create_webview_window', { options });
export const getVersion = () => invoke('plugin:app.version');
export const openUrl = (path: string) => invoke('plugin:shell.open', { path });
export const pickFolder = (title?: string) => invoke('plugin:dialog.open', { options: { directory: true, title } });
export const logToBackend = (level: string, message: string) => invoke('plugin:log.log', { level, message });
