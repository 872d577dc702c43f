// Placeholder until its page lands; keeps routes and imports stable for the pages built beside it.

export function MonitorPage() {
  return null;
}
