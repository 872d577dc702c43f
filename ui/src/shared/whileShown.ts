// A page's periodic refresh, run only while its window is shown. A window hidden in the tray (or
// otherwise not shown) refreshes nothing, so an application left running there costs nothing;
// when it is shown again the refresh runs at once, then on its period again.
type Visibility = Pick<Document, 'visibilityState' | 'addEventListener' | 'removeEventListener'>;

export function everyWhileShown(fn: () => void, ms: number, doc: Visibility = document): () => void {
  let timer: ReturnType<typeof setInterval> | null = null;
  const start = () => {
    if (timer === null) timer = setInterval(fn, ms);
  };
  const stop = () => {
    if (timer !== null) clearInterval(timer);
    timer = null;
  };
  const onChange = () => {
    if (doc.visibilityState === 'hidden') {
      stop();
    } else if (timer === null) {
      fn();
      start();
    }
  };
  doc.addEventListener('visibilitychange', onChange);
  if (doc.visibilityState !== 'hidden') start();
  return () => {
    stop();
    doc.removeEventListener('visibilitychange', onChange);
  };
}
