// Writes the traditional-Chinese text table from the simplified-Chinese master, one file per key
// group as in the master. Run it after the master changes (npm run texts:zh-hant) and commit the
// output; the build itself never converts.
import { readdirSync, readFileSync, rmSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as OpenCC from 'opencc-js';

const texts = join(dirname(fileURLToPath(import.meta.url)), '..', 'src', 'features', 'i18n', 'texts');
const master = join(texts, 'zh-Hans');
const out = join(texts, 'zh-Hant');

// Taiwan forms with its usual phrasing (軟體, 網路, 預設).
const convert = OpenCC.Converter({ from: 'cn', to: 'twp' });

// Where the converter's choice reads wrong in these texts, read by hand.
const FIXES = [
  [/閘道器/g, '閘道'],
  [/埠|端口/g, '連接埠'],
  [/端口占用|連接埠占用/g, '連接埠佔用'],
  [/全域性/g, '全域'],
  [/賬/g, '帳'],
  [/指令碼/g, '腳本'],
  [/引數/g, '參數'],
  [/許可權/g, '權限'],
  [/響應/g, '回應'],
  [/釋出/g, '發布'],
  [/自定義/g, '自訂'],
  [/高階/g, '進階'],
  [/後臺/g, '背景'],
  [/郵箱/g, '電子郵件'],
  [/二維碼/g, 'QR 碼'],
  [/微訊號/g, '微信號'],
  [/訪問(?= \{host\})/g, '造訪'],
  [/訪問/g, '存取'],
  [/配置檔案/g, '設定檔'],
  [/配置/g, '設定'],
  [/終端(?!機)/g, '終端機'],
  // A product's own name, not the word for the internet.
  [/超算網際網路/g, '超算互聯網'],
  // "By way of", not "passed".
  [/通過(?=\s*[A-Za-z{]|高速|下載|終端)/g, '透過'],
];

const HEADER =
  '// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and\n' +
  '// run npm run texts:zh-hant instead of editing this file.\n';

export function toTraditional(text) {
  let t = convert(text);
  for (const [wrong, right] of FIXES) t = t.replace(wrong, right);
  return t;
}

const INDEX =
  '// The traditional-Chinese table; one file per key group, as in the master.\n' +
  "import { tableFromGroups } from '../tableFromGroups';\n\n" +
  "export const zhHant = tableFromGroups(import.meta.glob(['./*.ts', '!./index.ts'], { eager: true }));\n";

function writeTable() {
  rmSync(out, { recursive: true, force: true });
  mkdirSync(out);
  for (const name of readdirSync(master).sort()) {
    // The first screen's selection exists only for the master, whose groups are in the first script.
    if (!name.endsWith('.ts') || name === 'firstScreen.ts' || name === 'index.ts') continue;
    writeFileSync(join(out, name), HEADER + toTraditional(readFileSync(join(master, name), 'utf8')));
  }
  writeFileSync(join(out, 'index.ts'), HEADER + INDEX);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) writeTable();
