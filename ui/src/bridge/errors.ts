// The one reading of a failed call. The back end rejects with a plain text, a code text
// ("HASH_MISMATCH", "INSTALL_FAILED:TCC_PROTECTED") or a JSON record {code, message, retryable,
// status} (as its text or as the value itself); the front end's own failures (a time limit, no
// bridge) are Error objects. Stores and services read the decoded form, never the raw value.
export interface BridgeError {
  // The record's code or the code text's code ("INSTALL_FAILED"); '' for a plain text.
  code: string;
  // What a person may be shown: the record's message, or the text as it came.
  message: string;
  // The failure as it came, as text (for analytics and for rules that match whole code texts).
  raw: string;
  // A code text's part after the colon ("TCC_PROTECTED").
  detail?: string;
  // The HTTP status a peer refused with, when the record carries it.
  status?: number;
  retryable?: boolean;
}

// The code of a front-end time limit's error: its message is in the page's language, so what reads
// the failure for its kind goes by the code.
export const FRONTEND_TIMEOUT = 'FRONTEND_TIMEOUT';

const CODE_TEXT = /^([A-Z][A-Z0-9_]*)(?::(.*))?$/s;

function rawText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === 'string') return e;
  if (e && typeof e === 'object') return JSON.stringify(e);
  return String(e);
}

function fromRecord(v: Record<string, unknown>, raw: string): BridgeError {
  return {
    code: typeof v.code === 'string' ? v.code : '',
    message: typeof v.message === 'string' ? v.message : raw,
    raw,
    ...(typeof v.status === 'number' ? { status: v.status } : {}),
    ...(typeof v.retryable === 'boolean' ? { retryable: v.retryable } : {}),
  };
}

function parsedRecord(text: string): Record<string, unknown> | null {
  if (!text.startsWith('{')) return null;
  try {
    const v = JSON.parse(text) as unknown;
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
  } catch {
    // not JSON: read as a plain text
    return null;
  }
}

export function bridgeError(e: unknown): BridgeError {
  const raw = rawText(e);
  // The front end's own failures that carry a code (a time limit) keep it.
  const own: unknown = e instanceof Error ? (e as Error & { code?: unknown }).code : undefined;
  if (typeof own === 'string') return { code: own, message: raw, raw };
  if (e && typeof e === 'object' && !(e instanceof Error)) return fromRecord(e as Record<string, unknown>, raw);
  const record = parsedRecord(raw.trim());
  if (record) return fromRecord(record, raw);
  const coded = CODE_TEXT.exec(raw);
  if (coded) return { code: coded[1], message: raw, raw, ...(coded[2] !== undefined ? { detail: coded[2] } : {}) };
  return { code: '', message: raw, raw };
}

// The text a failure is shown or logged with.
export const errorText = (e: unknown): string => bridgeError(e).message;
