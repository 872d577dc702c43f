import type { BackendEvent, UnlistenFn } from '../bridge/ipc';

type Handler = (args: Record<string, unknown>) => unknown;

// A stand-in for the desktop bridge: commands answer from a table, events are sent by the test.
export class FakeBridge {
  calls: { cmd: string; args: Record<string, unknown> }[] = [];
  private listeners = new Map<string, Set<(e: BackendEvent<unknown>) => void>>();

  constructor(private handlers: Record<string, Handler> = {}) {}

  on(cmd: string, h: Handler): this {
    this.handlers[cmd] = h;
    return this;
  }

  // Calls answered so far; a reply the test holds back is not among them.
  answered = 0;

  invoke = (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    this.calls.push({ cmd, args });
    const h = this.handlers[cmd];
    let reply: Promise<unknown>;
    try {
      reply = Promise.resolve(h ? h(args) : null);
    } catch (e) {
      reply = Promise.reject(e);
    }
    const count = () => void this.answered++;
    reply.then(count, count);
    return reply;
  };

  // What has happened on the bridge: unchanged across a turn, nothing is going on.
  progress(): string {
    return `${this.calls.length}/${this.answered}`;
  }

  listen = (event: string, fn: (e: BackendEvent<unknown>) => void): Promise<UnlistenFn> => {
    const set = this.listeners.get(event) ?? new Set();
    set.add(fn);
    this.listeners.set(event, set);
    return Promise.resolve(() => set.delete(fn));
  };

  emit = (event: string, payload?: unknown): Promise<unknown> => {
    this.listeners.get(event)?.forEach((fn) => fn({ event, payload }));
    return Promise.resolve(null);
  };

  has(cmd: string): boolean {
    return cmd in this.handlers;
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  called(cmd: string) {
    return this.calls.filter((c) => c.cmd === cmd);
  }
}
