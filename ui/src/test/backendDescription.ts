// What the back end says of itself (`ipc-runner --describe`, run by vitest.config.ts): its command
// table, the grants of each window, the names of its events and its log keys (its text table, each
// text filled with "<name>" for each of its placeholders). The contract tests compare the front
// end's lists with it.
import { inject } from 'vitest';

export interface BackendDescription {
  commands: { name: string; kind: 'sync' | 'async' }[];
  grants: { window: string; everyAppCommand: boolean; commands: string[] }[];
  events: { name: string; prefix: boolean }[];
  logKeys: { key: string; params: string[]; line: string }[];
}

declare module 'vitest' {
  export interface ProvidedContext {
    backendDescription: string;
  }
}

export function describeBackend(): BackendDescription {
  const text = inject('backendDescription');
  try {
    return JSON.parse(text) as BackendDescription;
  } catch {
    throw new Error(text);
  }
}
