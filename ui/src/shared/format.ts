const KiB = 1024;
const MiB = KiB * 1024;
const GiB = MiB * 1024;

export function formatSize(bytes: number): string {
  if (bytes >= GiB) return `${(bytes / GiB).toFixed(1)} GB`;
  if (bytes >= MiB) return `${(bytes / MiB).toFixed(1)} MB`;
  return `${(bytes / KiB).toFixed(1)} KB`;
}

export function formatSpeed(kbps: number): string {
  if (kbps >= 1024) return `${(kbps / 1024).toFixed(1)} MB/s`;
  return `${kbps.toFixed(0)} KB/s`;
}

export const delay = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

// The program on a port, as the back end names it: "python3 (PID 4242)", or "PID 4242".
// A listener the system does not name (another user's) comes without a pid: its name says so.
export function describeHolder(h: { pid: number | null; name: string }): string {
  if (h.pid == null) return h.name;
  return h.name ? `${h.name} (PID ${h.pid})` : `PID ${h.pid}`;
}
