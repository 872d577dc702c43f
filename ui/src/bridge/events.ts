// The name of every event on the bridge and the payload it carries. The back end's names are the
// ones of src/desktop/event_names.h: the contract test compares this list with what
// `ipc-runner --describe` prints. `listen` and `emit` accept only these names, and a listener
// gets the payload type of its event.
import type {
  ErrorEvent,
  LogEvent,
  LogRecord,
  LoginSuccessPayload,
  MigrationEvent,
  NpmInstallProgress,
  PopupClicked,
  PopupDismissed,
  ProgressEvent,
  SnapshotProgress,
  UpdateProgress,
} from './types';

export const EVENTS = {
  logRecord: 'log://log',
  deployLog: 'deploy:log',
  deployProgress: 'deploy:progress',
  deployError: 'deploy:error',
  npmProgress: 'deploy:npm-progress',
  snapshotProgress: 'deploy:snapshot-progress',
  migration: 'cn:migration-event',
  updateProgress: 'update-progress',
  updateBeforeExit: 'update-before-exit',
  trayCheckUpdate: 'tray-check-update',
  loginSuccess: 'login-success',
  // The popup page's events to the main window; the back end passes them on unread.
  popupShown: 'popup-shown',
  popupClicked: 'popup-clicked',
  popupDismissed: 'popup-dismissed',
  popupClosed: 'popup-closed',
} as const;

// The events of one chat request: each name is followed by the request's id.
export const EVENT_PREFIXES = {
  tokenChatChunk: 'token-chat-chunk-',
  tokenChatError: 'token-chat-error-',
  tokenChatDone: 'token-chat-done-',
} as const;

// The events only pages send to each other.
export const PAGE_EVENTS: readonly string[] = [
  EVENTS.popupShown,
  EVENTS.popupClicked,
  EVENTS.popupDismissed,
  EVENTS.popupClosed,
];

export interface EventPayloads {
  'log://log': LogRecord;
  'deploy:log': LogEvent;
  'deploy:progress': ProgressEvent;
  'deploy:error': ErrorEvent;
  'deploy:npm-progress': NpmInstallProgress;
  'deploy:snapshot-progress': SnapshotProgress;
  'cn:migration-event': MigrationEvent;
  'update-progress': UpdateProgress;
  'update-before-exit': null;
  'tray-check-update': null;
  'login-success': LoginSuccessPayload | null;
  'popup-shown': undefined;
  'popup-clicked': PopupClicked;
  'popup-dismissed': PopupDismissed;
  'popup-closed': undefined;
}

export type EventName = (typeof EVENTS)[keyof typeof EVENTS];
export type EventPayload<E extends EventName> = EventPayloads[E];

// Every name of EVENTS has its payload above, and no payload is listed for a name EVENTS lacks.
type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
export const eventPayloadsComplete: Same<EventName, keyof EventPayloads> = true;
