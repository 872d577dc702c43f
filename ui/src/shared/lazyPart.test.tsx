import { render, screen } from '@testing-library/react';
import { Suspense } from 'react';
import { describe, expect, it } from 'vitest';
import { afterFirstFrame } from './firstFrame';
import { lazyPart, loadAllParts, prefetchParts } from './lazyPart';

const Shown = ({ text }: { text: string }) => <p>{text}</p>;

describe('parts kept out of the first script', () => {
  it('a part whose script has arrived draws in the first render, without the fallback', async () => {
    const Part = lazyPart(() => Promise.resolve({ Shown }), 'Shown');
    await loadAllParts();
    render(
      <Suspense fallback={<p>waiting</p>}>
        <Part text="here" />
      </Suspense>,
    );
    expect(screen.getByText('here')).toBeTruthy();
    expect(screen.queryByText('waiting')).toBeNull();
  });

  it('the prefetch also fetches the parts that fetched parts register', async () => {
    let inner = 0;
    lazyPart(async () => {
      lazyPart(async () => {
        inner++;
        return { Shown };
      }, 'Shown');
      return { Shown };
    }, 'Shown');
    await loadAllParts();
    expect(inner).toBe(1);
  });

  it('the prefetch waits for what it is told to wait for after the first frame', async () => {
    let fetched = 0;
    lazyPart(async () => {
      fetched++;
      return { Shown };
    }, 'Shown');
    let release = () => {};
    const until = new Promise<void>((ok) => (release = ok));
    prefetchParts(() => until);
    await afterFirstFrame();
    await new Promise((r) => setTimeout(r, 20));
    expect(fetched).toBe(0);
    release();
    await new Promise((r) => setTimeout(r, 20));
    expect(fetched).toBe(1);
  });

  it('a failed prefetch is fetched again by the render that needs the part', async () => {
    let calls = 0;
    const Part = lazyPart(async () => {
      if (++calls === 1) throw new Error('offline');
      return { Shown };
    }, 'Shown');
    await loadAllParts();
    render(
      <Suspense fallback={<p>waiting</p>}>
        <Part text="second try" />
      </Suspense>,
    );
    expect(await screen.findByText('second try')).toBeTruthy();
    expect(calls).toBe(2);
  });
});
