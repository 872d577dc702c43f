import { describe, expect, it } from 'vitest';
import { installTaskQueue } from './taskQueue';

// A window of its own, without the test runner's setImmediate.
function freshWindow() {
  const frame = document.createElement('iframe');
  document.body.append(frame);
  return frame.contentWindow as unknown as Window & { setImmediate?: (fn: () => void) => void };
}

describe('the task queue for the scheduler', () => {
  it('runs each task once, in order, after the code that queued it', async () => {
    const win = freshWindow();
    installTaskQueue(win);
    const ran: string[] = [];
    win.setImmediate!(() => ran.push('a'));
    win.setImmediate!(() => {
      ran.push('b');
      win.setImmediate!(() => ran.push('d'));
    });
    win.setImmediate!(() => ran.push('c'));
    ran.push('sync');
    await new Promise((r) => setTimeout(r, 50));
    expect(ran).toEqual(['sync', 'a', 'b', 'c', 'd']);
  });

  it("leaves the window's other messages to their listeners and runs no task for them", async () => {
    const win = freshWindow();
    installTaskQueue(win);
    const ran: string[] = [];
    let ranAtTheirs: string[] | null = null;
    win.addEventListener('message', (e) => {
      if (e.data === 'someone else') ranAtTheirs = [...ran];
    });
    win.postMessage('someone else', '*');
    win.setImmediate!(() => ran.push('task'));
    await new Promise((r) => setTimeout(r, 50));
    expect(ranAtTheirs).toEqual([]);
    expect(ran).toEqual(['task']);
  });

  it('keeps a setImmediate the platform has', () => {
    const win = freshWindow();
    const own = () => undefined;
    win.setImmediate = own;
    installTaskQueue(win);
    expect(win.setImmediate).toBe(own);
  });
});
