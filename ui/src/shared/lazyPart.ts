import { lazy, type ComponentType } from 'react';
import { loadAllTexts } from '../features/i18n/store';
import { afterFirstFrame } from './firstFrame';

// Pages and heavy parts live in their own scripts so that the first script holds only what the
// first screen shows. Every part registers its loader here; prefetchParts fetches them all once
// the first frame is on screen, so moving to another page never waits for its script.
type Loader = () => Promise<unknown>;
const loaders: Loader[] = [];

// Resolves within the call: React's lazy reads a thenable that has already answered as a
// finished component, so a part whose script has arrived renders without a fallback frame.
// (lazy's type asks for a Promise; it only ever calls then.)
const settled = <T>(value: T): Promise<T> =>
  ({ then: (ok?: (v: T) => unknown) => Promise.resolve(ok ? ok(value) : value) }) as unknown as Promise<T>;

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- a part takes whatever props its component takes
type AnyComponent = ComponentType<any>;

export function lazyPart<M, K extends keyof M>(load: () => Promise<M>, name: K): M[K] & AnyComponent {
  let loaded: M | undefined;
  let pending: Promise<M> | undefined;
  const fetchOnce = () => {
    // The part's texts are not in the first script either.
    pending ??= Promise.all([load(), loadAllTexts()]).then(
      ([m]) => (loaded = m),
      (e: unknown) => {
        // A failed prefetch leaves the part unloaded: its first render fetches it again.
        pending = undefined;
        throw e;
      },
    );
    return pending;
  };
  loaders.push(fetchOnce);
  const pick = (m: M) => ({ default: m[name] as unknown as AnyComponent });
  return lazy(() => (loaded ? settled(pick(loaded)) : fetchOnce().then(pick))) as unknown as M[K] & AnyComponent;
}

// Every registered part, fetched now, including the parts that the fetched ones register (the
// dashboard's tabs). Failures are left to the render that needs the part.
export async function loadAllParts(): Promise<void> {
  for (let done = 0; done < loaders.length;) {
    const batch = loaders.slice(done);
    done = loaders.length;
    await Promise.allSettled(batch.map((l) => l()));
  }
}

// After the first frame has been painted, so the fetch never delays it, and after `until` (what the
// first screen waits for next) when given.
export function prefetchParts(until?: () => Promise<void>): void {
  void afterFirstFrame()
    .then(() => until?.())
    .then(() => setTimeout(() => void loadAllParts(), 0));
}
