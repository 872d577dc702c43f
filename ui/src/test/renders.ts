// Which components rendered, read at each commit through the hook React keeps for its developer
// tools. It must be there before React is loaded, so this file is the first of the set-up files.
// A component counts when it ran in the commit (mounted or rendered again); one skipped by a
// memo or by an unchanged selector does not.

interface Fiber {
  tag: number;
  type: unknown;
  flags: number;
  child: Fiber | null;
  sibling: Fiber | null;
  alternate: Fiber | null;
}
interface Root {
  current: Fiber;
}

// React's tags of a function component, a class, a forwardRef and a memo of a plain function;
// its "performed work" flag.
const COMPONENT_TAGS = new Set([0, 1, 11, 15]);
const PERFORMED_WORK = 1;

function nameOf(f: Fiber): string {
  const type = (f.tag === 11 ? (f.type as { render: unknown }).render : f.type) as {
    displayName?: string;
    name?: string;
  };
  return type.displayName ?? type.name ?? '(anonymous)';
}

// As the developer tools do: a subtree whose children are the very ones of the last commit was
// not visited, so nothing in it rendered.
function collect(next: Fiber, prev: Fiber | null, out: string[]): void {
  if (COMPONENT_TAGS.has(next.tag) && (prev === null || (next.flags & PERFORMED_WORK) !== 0)) out.push(nameOf(next));
  if (prev !== null && next.child === prev.child) return;
  for (let c = next.child; c; c = c.sibling) collect(c, c.alternate, out);
}

interface RenderLog {
  listening: boolean;
  names: string[];
}
type Hook = { log: RenderLog };
const global = globalThis as { __REACT_DEVTOOLS_GLOBAL_HOOK__?: Hook };

// The set-up and a test file may each load their own copy of this module: the log lives on the hook.
global.__REACT_DEVTOOLS_GLOBAL_HOOK__ ??= (() => {
  const log: RenderLog = { listening: false, names: [] };
  return {
    log,
    supportsFiber: true,
    inject: () => 1,
    onCommitFiberRoot: (_id: number, root: Root) => {
      if (log.listening) collect(root.current, root.current.alternate, log.names);
    },
    onCommitFiberUnmount: () => undefined,
    onPostCommitFiberRoot: () => undefined,
    checkDCE: () => undefined,
  };
})();

// Starts listening; `take()` gives the names of the components rendered since the last take,
// sorted, one entry a render.
export function watchRenders(): { take(): string[]; stop(): void } {
  const log = global.__REACT_DEVTOOLS_GLOBAL_HOOK__!.log;
  log.listening = true;
  log.names = [];
  return {
    take: () => log.names.splice(0).sort(),
    stop: () => {
      log.listening = false;
      log.names = [];
    },
  };
}
