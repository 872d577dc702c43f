export interface StatusReply {
  running: boolean;
  uptime_seconds?: number | null;
}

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
}

// The first reply that reports running ends the loop; check errors count as not running.
export async function pollUntilRunning(plan: PollPlan, d: PollDeps): Promise<StatusReply | null> {
  for (let i = 0; i < plan.tries; i++) {
    const ms = i === 0 ? plan.firstWaitMs : plan.laterWaitMs;
    if (ms > 0) await d.wait(ms);
    if (d.cancelled?.()) return null;
    try {
      const st = await d.check();
      if (st.running) return st;
    } catch {
      // not up yet
    }
  }
  return null;
}
