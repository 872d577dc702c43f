// Start-up work that the first screen does not need waits for this: the callback of the second
// animation frame runs once the frame that showed the first screen has been painted.
let painted: Promise<void> | null = null;
let done = false;

export function afterFirstFrame(): Promise<void> {
  painted ??= new Promise((ok) =>
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        done = true;
        ok();
      }),
    ),
  );
  return painted;
}

// True once afterFirstFrame has resolved: what mounts later starts at once.
export const firstFramePainted = () => done;
