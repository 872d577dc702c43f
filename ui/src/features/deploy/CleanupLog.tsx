import { RunLog } from './RunLog';

// What the uninstall reports while the old deployment is removed.
export function CleanupLog() {
  return <RunLog testId="cleanup-log" />;
}
