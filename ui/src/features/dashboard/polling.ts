import type { PortHolder } from '../../bridge/types';

export interface StatusReply {
  running: boolean;
  http_ok?: boolean;
  uptime_seconds?: number | null;
  port_taken_by?: PortHolder | null;
  port?: number;
  configured_port?: number;
  config_error?: string;
}

// Our gateway is up only when it holds its port and answers there: a listener that does not
// answer HTTP is not yet a gateway anyone can use, whatever the process table says.
export const answersAsOurs = (st: StatusReply | null | undefined): boolean =>
  st?.running === true && st.http_ok === true;

export interface PollPlan {
  tries: number;
  firstWaitMs: number;
  laterWaitMs: number;
}

// After a port change the gateway restarts itself; it needs a moment before it answers at all.
export const PORT_SAVE_POLL: PollPlan = { tries: 10, firstWaitMs: 3000, laterWaitMs: 2000 };
// After a deployment the gateway may already be up, so the first look is immediate.
export const DEPLOY_END_POLL: PollPlan = { tries: 10, firstWaitMs: 0, laterWaitMs: 2000 };

export interface PollDeps {
  check(): Promise<StatusReply>;
  wait(ms: number): Promise<void>;
  cancelled?(): boolean;
  // What counts as up; a running gateway unless the caller asks for more.
  accept?(st: StatusReply): boolean;
}

export interface PollOutcome {
  up: boolean;
  // The last reply, up or not; nothing when no check answered.
  last: StatusReply | null;
}

// The first accepted reply ends the loop, and so does a port another program holds, since ours
// cannot come up there; check errors count as not running.
export async function pollUntilRunning(plan: PollPlan, d: PollDeps): Promise<PollOutcome> {
  const accept = d.accept ?? ((st: StatusReply) => st.running);
  let last: StatusReply | null = null;
  for (let i = 0; i < plan.tries; i++) {
    const ms = i === 0 ? plan.firstWaitMs : plan.laterWaitMs;
    if (ms > 0) await d.wait(ms);
    if (d.cancelled?.()) return { up: false, last };
    try {
      last = await d.check();
      if (accept(last)) return { up: true, last };
      if (last.port_taken_by) return { up: false, last };
    } catch {
      // not up yet
    }
  }
  return { up: false, last };
}
