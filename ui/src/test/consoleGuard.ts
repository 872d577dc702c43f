// An error on the console during a test is a fault nobody looked at (a React update outside act(), a
// page that reached for a desktop bridge the test never gave it), so it fails the test. A test
// that provokes one on purpose names it first with expectConsoleError.

type Pattern = string | RegExp;

let allowed: Pattern[] = [];
let unexpected: string[] = [];

// Enough of console formatting to read React's "%s" warnings in a failure message.
function formatArgs(args: unknown[]): string {
  const rest = [...args];
  let head = typeof rest[0] === 'string' ? (rest.shift() as string) : '';
  head = head.replace(/%[sdio]/g, () => (rest.length ? String(rest.shift()) : ''));
  const tail = rest.map((a) => (a instanceof Error ? (a.stack ?? a.message) : typeof a === 'string' ? a : String(a)));
  return [head, ...tail].filter(Boolean).join(' ');
}

const matches = (text: string) => allowed.some((p) => (typeof p === 'string' ? text.includes(p) : p.test(text)));

export function expectConsoleError(...patterns: Pattern[]): void {
  allowed.push(...patterns);
}

// A missing bridge is a set-up fault whichever level the page logs it at.
const MISSING_BRIDGE = 'desktop bridge unavailable';

export function installConsoleGuard(): void {
  // The stores' progress lines (what a check answered, which step runs) are for the application's
  // log; in a test run they would bury the warnings and errors that matter.
  console.info = () => undefined;
  console.debug = () => undefined;
  // What is unexpected is printed once, by the failure it causes; what is expected not at all.
  const warn = console.warn.bind(console);
  console.error = (...args: unknown[]) => {
    const text = formatArgs(args);
    if (!matches(text)) unexpected.push(text);
  };
  console.warn = (...args: unknown[]) => {
    const text = formatArgs(args);
    if (!text.includes(MISSING_BRIDGE)) warn(...args);
    else if (!matches(text)) unexpected.push(text);
  };
}

// What the finished test logged without saying so; the next test starts with nothing allowed.
export function takeUnexpectedConsoleErrors(): string[] {
  const out = unexpected;
  unexpected = [];
  allowed = [];
  return out;
}
