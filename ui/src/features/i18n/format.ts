// The simple placeholder format: "{name}" with blanks allowed inside the braces; an
// apostrophe before "{", "}" or "'" quotes a literal run up to the next apostrophe.
export type Params = Record<string, string | number | boolean | null | undefined>;

export class FormatError extends Error {}

export function formatText(text: string, params: Params = {}): string {
  let out = '';
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (c === "'" && i + 1 < text.length && "{}'".includes(text[i + 1])) {
      if (text[i + 1] === "'") {
        out += "'";
        i += 2;
        continue;
      }
      const end = text.indexOf("'", i + 1);
      if (end < 0) throw new FormatError(`unterminated quote in "${text}"`);
      out += text.slice(i + 1, end);
      i = end + 1;
      continue;
    }
    if (c === '{') {
      const end = text.indexOf('}', i);
      const name = end < 0 ? '' : text.slice(i + 1, end).trim();
      if (!/^\w+$/.test(name)) throw new FormatError(`bad placeholder in "${text}"`);
      const v = params[name];
      if (v === undefined) throw new FormatError(`missing parameter ${name} for "${text}"`);
      out += String(v);
      i = end + 1;
      continue;
    }
    if (c === '}') throw new FormatError(`stray brace in "${text}"`);
    out += c;
    i++;
  }
  return out;
}
