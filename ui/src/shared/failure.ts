import { FRONTEND_TIMEOUT } from '../bridge/errors';
import { t } from '../features/i18n/store';

// A failure as the page shows it: `cause` in the user's words, `detail` the raw text as it came
// (a transport error, a peer's body, a path), shown only on request.
export interface Failure {
  cause: string;
  detail?: string;
  // The known kind of trouble alone ("下载中断，文件不完整"), when the text names one.
  kind?: string;
}

// The known kinds of trouble, by the words peers and the system use for them; the first match wins,
// so a cut transfer that also names a timeout reads as a cut.
const KINDS: [RegExp, string][] = [
  // The tool's own configuration, whatever the file system or the parser said of it.
  [/Gateway config unreadable/, 'failure.config_unreadable'],
  [/磁盘空间不足|No space left|ENOSPC|os error 28|disk full/i, 'failure.disk_full'],
  [/Permission denied|EACCES|EPERM|os error 13|Operation not permitted/i, 'failure.permission'],
  [
    /transfer closed|remaining to read|Premature|unexpected EOF|partial file|incomplete|Connection reset|ECONNRESET/i,
    'failure.cut',
  ],
  [/sha-?256|digest|checksum|integrity|校验/i, 'failure.checksum'],
  [/Could not resolve|ENOTFOUND|getaddrinfo|EAI_AGAIN/i, 'failure.resolve'],
  [/timed out|timeout|ETIMEDOUT|超时|未收到任何数据/i, 'failure.timeout'],
  [
    /Couldn't connect|Failed to connect|Connection refused|ECONNREFUSED|Network request failed|无法连接/i,
    'failure.connect',
  ],
  // The status's own words, as servers and npm write them: a tool "not found" on this machine is
  // not a missing file on a server.
  [/\bE?404\b|\bNot Found\b/, 'failure.not_found'],
  [/parse error|Failed to parse|Unexpected token|invalid JSON|expected value/i, 'failure.unreadable_reply'],
];
// A stop the tool answered while its gateway kept the port.
const STILL_LISTENING = /still listens on port (\d+)/;
const STATUS = /\bHTTP\s*(\d{3})\b|\((\d{3})\)|\bstatus[ =:]*(\d{3})\b/i;
const CJK = /[\u3400-\u9fff\uf900-\ufaff]/;
// Where our own Chinese sentence may end and what it quotes begin.
const SEPARATOR = /[:：]\s*|\s?\(/g;
// What a person does not read: a digest, an address, a path, or text without any Chinese.
const rawish = (s: string) => /[\x21-\x7e]{16,}/.test(s) || !CJK.test(s);

// Our own failures that carry a code: their text is in the page's language, so the code tells the kind.
const CODE_KINDS: Record<string, string> = { [FRONTEND_TIMEOUT]: 'failure.timeout' };

// The text key of the kind of trouble a raw text (or the code it came with) names ("failure.disk_full"), or null.
export function failureKind(text: string, code = ''): string | null {
  if (CODE_KINDS[code]) return CODE_KINDS[code];
  for (const [re, key] of KINDS) if (re.test(text)) return key;
  if (STILL_LISTENING.test(text)) return 'failure.still_listening';
  return httpStatus(text) ? 'failure.http' : null;
}

function httpStatus(text: string): string | null {
  const m = STATUS.exec(text);
  const status = m?.[1] ?? m?.[2] ?? m?.[3];
  return status && !status.startsWith('2') ? status : null;
}

function kindOf(text: string): string | null {
  const key = failureKind(text);
  return key && t(key, { status: httpStatus(text) ?? '', port: STILL_LISTENING.exec(text)?.[1] ?? '' });
}

// A quoted cause inside our sentence, "CDN 快照（SHA256 mismatch: expected 9f86…）", reads as its
// kind of trouble, or goes when it has none; a Chinese aside stays.
// A quoted Chinese lead that goes on in raw words, "（Gateway 无法启动：Gateway start failed: …）", keeps
// its own words and the kind of what follows.
function readQuoted(text: string): string {
  return text.replace(/（([^（）]*)）/g, (all, inner: string) => {
    if (!rawish(inner)) {
      const tail = [...inner.matchAll(SEPARATOR)].find((m) => rawish(inner.slice(m.index + m[0].length)));
      if (!tail) return all;
      const lead = inner.slice(0, tail.index).trim();
      if (!CJK.test(lead)) return all;
      const kind = kindOf(inner.slice(tail.index + tail[0].length));
      return kind ? `（${lead}：${kind}）` : `（${lead}）`;
    }
    const kind = kindOf(inner);
    return kind ? `（${kind}）` : '';
  });
}

// Our own opening words, when the text starts with a Chinese sentence: "合并 token 失败 (500): merge
// broken" opens with "合并 token 失败". English openings before a colon ("Failed to extract tar.gz: ")
// are passed over; the sentence ends where what follows is raw.
function leadOf(text: string): { lead: string; rest: string } {
  let from = 0;
  for (let m = /^[^:：]*?:\s+/.exec(text); m && !CJK.test(m[0]); m = /^[^:：]*?:\s+/.exec(text.slice(from)))
    from += m[0].length;
  const body = readQuoted(text.slice(from));
  if (!CJK.test(body)) return { lead: '', rest: text };
  let cut = body.length;
  for (const m of body.matchAll(SEPARATOR)) {
    if (rawish(body.slice(m.index + m[0].length))) {
      cut = m.index;
      break;
    }
  }
  const lead = body
    .slice(0, cut)
    .trim()
    .replace(/[，,。；;\s]+$/, '');
  if (!CJK.test(lead)) return { lead: '', rest: text };
  return { lead, rest: body.slice(cut) };
}

export function describeFailure(raw: string): Failure {
  const text = raw.replace(/^(?:❌|⚠️|⚠|\s)+/u, '').trim();
  if (!text) return { cause: t('failure.unknown') };
  const { lead, rest } = leadOf(text);
  const kind = kindOf(rest || (lead ? '' : text));
  const cause = lead && kind ? `${lead}：${kind}` : lead || kind || t('failure.unknown');
  const out: Failure = cause === text ? { cause } : { cause, detail: text };
  if (kind) out.kind = kind;
  return out;
}
