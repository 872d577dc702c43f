#!/usr/bin/env node
// Draws every image the front end and the window ship: the application logo in its sizes, the home
// mascot, the customer-service contact image, neutral monogram tiles for the provider and channel
// logos, and the window and tray icon. Run once after a change (needs ImageMagick's `convert`); the
// outputs are committed so the build itself needs no image tools.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const pub = join(ui, 'public');
const icons = resolve(ui, '..', 'src/desktop/icons');
const FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf';

const PROVIDERS = [
  'arcee.png',
  'azure-foundry.svg',
  'byteplus.png',
  'chutes.png',
  'claude.svg',
  'cloudflare.png',
  'copilot.svg',
  'custom.svg',
  'deepseek.png',
  'doubao.png',
  'fireworks.svg',
  'gemini.svg',
  'huggingface.svg',
  'kilocode.svg',
  'litellm.png',
  'lmstudio.webp',
  'minimax.png',
  'mistral.svg',
  'moonshot.png',
  'nvidia.svg',
  'ollama.svg',
  'openai.svg',
  'vostrelk-platform.png',
  'opencode.svg',
  'openrouter.png',
  'qianfan.png',
  'qwen.png',
  'sglang.png',
  'stepfun.png',
  'synthetic.svg',
  'tencent-cloud.svg',
  'together.svg',
  'venice.svg',
  'vercel.png',
  'vllm.svg',
  'xai.svg',
  'xiaomi.png',
  'zhipu.png',
];
const CHANNELS = [
  'dingtalk.svg',
  'discord.svg',
  'feishu.svg',
  'line.svg',
  'qqbot.svg',
  'slack.svg',
  'telegram.svg',
  'wechatbot.svg',
  'wecom.svg',
  'whatsapp.svg',
];
// Muted tile colours: the tiles stand in for the real marks and must not imitate them.
const PALETTE = [
  '#475569',
  '#4b5563',
  '#52525b',
  '#3f6212',
  '#155e75',
  '#1e40af',
  '#5b21b6',
  '#9d174d',
  '#92400e',
  '#166534',
];

const hash = (s) => [...s].reduce((h, c) => (h * 31 + c.charCodeAt(0)) >>> 0, 7);
const colourOf = (name) => PALETTE[hash(name) % PALETTE.length];

function monogram(file) {
  const base = file.replace(/\.(png|svg|webp)$/, '');
  const words = base.split('-').filter((w) => w !== 'cloud' && w !== 'platform');
  const letters = words.length > 1 ? words[0][0] + words[1][0] : base.slice(0, 2);
  return letters[0].toUpperCase() + letters.slice(1).toLowerCase();
}

function magick(args) {
  execFileSync('convert', args, { stdio: ['ignore', 'ignore', 'inherit'] });
}
// No time stamps or tool names in the files, so a second run writes the same bytes.
const STRIP = ['-strip', '-depth', '8', '-define', 'png:exclude-chunks=date,time,tEXt,zTXt,iTXt'];

function tileSvg(file) {
  const m = monogram(file);
  return `<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64" role="img" aria-label="${m}">
  <rect width="64" height="64" rx="14" fill="${colourOf(file)}"/>
  <text x="32" y="41" text-anchor="middle" font-family="DejaVu Sans, Helvetica, Arial, sans-serif" font-size="${m.length > 1 ? 24 : 30}" font-weight="700" fill="#ffffff">${m}</text>
</svg>
`;
}

function tileRaster(file, out) {
  const m = monogram(file);
  magick([
    '-size',
    '128x128',
    'xc:none',
    '-fill',
    colourOf(file),
    '-draw',
    'roundrectangle 0,0 127,127 28,28',
    '-font',
    FONT,
    '-pointsize',
    m.length > 1 ? '48' : '60',
    '-fill',
    '#ffffff',
    '-gravity',
    'center',
    '-annotate',
    '+0+2',
    m,
    ...STRIP,
    ...(file.endsWith('.webp') ? ['-define', 'webp:lossless=true'] : []),
    out,
  ]);
}

function writeTiles(folder, files) {
  const dir = join(pub, 'assets', folder);
  mkdirSync(dir, { recursive: true });
  for (const f of files) {
    if (f.endsWith('.svg')) writeFileSync(join(dir, f), tileSvg(f));
    else tileRaster(f, join(dir, f));
  }
}

// The logo: a rounded blue-violet square with a white chevron "V" and a spark.
function logo(size, out) {
  const s = size / 256;
  const p = (x, y) => `${Math.round(x * s)},${Math.round(y * s)}`;
  magick([
    '-size',
    `${size}x${size}`,
    'gradient:#4f7bff-#7c4dff',
    '(',
    '-size',
    `${size}x${size}`,
    'xc:none',
    '-fill',
    'white',
    '-draw',
    `roundrectangle 0,0 ${size - 1},${size - 1} ${Math.round(56 * s)},${Math.round(56 * s)}`,
    ')',
    '-compose',
    'DstIn',
    '-composite',
    '-compose',
    'Over',
    '-fill',
    'none',
    '-stroke',
    'white',
    '-strokewidth',
    String(Math.round(30 * s)),
    '-draw',
    `stroke-linecap round stroke-linejoin round polyline ${p(70, 84)} ${p(128, 184)} ${p(186, 84)}`,
    '-stroke',
    'none',
    '-fill',
    '#ffd166',
    '-draw',
    `circle ${p(190, 62)} ${p(190, 78)}`,
    ...STRIP,
    out,
  ]);
}

const MASCOT = `<svg xmlns="http://www.w3.org/2000/svg" width="160" height="160" viewBox="0 0 160 160" role="img" aria-label="mascot">
  <defs><linearGradient id="b" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#5b86ff"/><stop offset="1" stop-color="#7c4dff"/></linearGradient></defs>
  <ellipse cx="80" cy="148" rx="42" ry="6" fill="#000" opacity=".12"/>
  <line x1="80" y1="22" x2="80" y2="38" stroke="#7c4dff" stroke-width="4" stroke-linecap="round"/>
  <circle cx="80" cy="18" r="7" fill="#ffd166"/>
  <rect x="28" y="38" width="104" height="88" rx="34" fill="url(#b)"/>
  <rect x="44" y="58" width="72" height="44" rx="20" fill="#fff"/>
  <circle cx="64" cy="80" r="7" fill="#1f2937"/><circle cx="96" cy="80" r="7" fill="#1f2937"/>
  <path d="M70 93q10 7 20 0" fill="none" stroke="#1f2937" stroke-width="3" stroke-linecap="round"/>
  <rect x="16" y="72" width="14" height="28" rx="7" fill="#4f7bff"/><rect x="130" y="72" width="14" height="28" rx="7" fill="#4f7bff"/>
</svg>
`;

// The contact picture: a square code-like pattern drawn from the service name, with the logo mark inside.
function contact(out) {
  const n = 25;
  const cell = 8;
  const seedText = 'rivoxen-service';
  let x = hash(seedText);
  const rnd = () => ((x = (x * 1103515245 + 12345) >>> 0) >>> 16) & 1;
  const draws = [];
  const finder = (cx, cy) => {
    draws.push(`rectangle ${cx * cell},${cy * cell} ${(cx + 7) * cell - 1},${(cy + 7) * cell - 1}`);
    draws.push(
      `fill white rectangle ${(cx + 1) * cell},${(cy + 1) * cell} ${(cx + 6) * cell - 1},${(cy + 6) * cell - 1}`,
    );
    draws.push(
      `fill #111827 rectangle ${(cx + 2) * cell},${(cy + 2) * cell} ${(cx + 5) * cell - 1},${(cy + 5) * cell - 1}`,
    );
  };
  const inFinder = (i, j) => (i < 8 && j < 8) || (i >= n - 8 && j < 8) || (i < 8 && j >= n - 8);
  for (let j = 0; j < n; j++)
    for (let i = 0; i < n; i++)
      if (!inFinder(i, j) && rnd())
        draws.push(`rectangle ${i * cell},${j * cell} ${(i + 1) * cell - 1},${(j + 1) * cell - 1}`);
  finder(0, 0);
  finder(n - 7, 0);
  finder(0, n - 7);
  const size = n * cell;
  magick([
    '-size',
    `${size}x${size}`,
    'xc:white',
    '-fill',
    '#111827',
    ...draws.flatMap((d) => ['-draw', d]),
    '-fill',
    'white',
    '-draw',
    `roundrectangle ${size / 2 - 22},${size / 2 - 22} ${size / 2 + 22},${size / 2 + 22} 8,8`,
    '-fill',
    '#5b6cff',
    '-draw',
    `roundrectangle ${size / 2 - 17},${size / 2 - 17} ${size / 2 + 17},${size / 2 + 17} 7,7`,
    '-bordercolor',
    'white',
    '-border',
    '16',
    ...STRIP,
    out,
  ]);
}

// The macOS and Windows bundle icons: an icns container of PNG entries, and an ico of the usual sizes.
function bundleIcons() {
  const scratch = mkdtempSync(join(tmpdir(), 'vk-icons-'));
  const png = (size) => {
    const f = join(scratch, `${size}.png`);
    logo(size, f);
    return readFileSync(f);
  };
  const entries = [
    ['ic07', png(128)],
    ['ic08', png(256)],
    ['ic09', png(512)],
  ].map(([type, data]) => {
    const head = Buffer.alloc(8);
    head.write(type, 0, 'ascii');
    head.writeUInt32BE(8 + data.length, 4);
    return Buffer.concat([head, data]);
  });
  const body = Buffer.concat(entries);
  const head = Buffer.alloc(8);
  head.write('icns', 0, 'ascii');
  head.writeUInt32BE(8 + body.length, 4);
  writeFileSync(join(icons, 'icon.icns'), Buffer.concat([head, body]));
  magick([join(scratch, '256.png'), '-define', 'icon:auto-resize=256,128,48,32,16', join(icons, 'icon.ico')]);
  rmSync(scratch, { recursive: true, force: true });
}

mkdirSync(join(pub, 'assets'), { recursive: true });
logo(2048, join(pub, 'logo.png'));
logo(512, join(pub, 'logo-512.png'));
logo(192, join(pub, 'logo-192.png'));
logo(32, join(icons, '32x32.png'));
logo(128, join(icons, '128x128.png'));
logo(256, join(icons, '128x128@2x.png'));
bundleIcons();
writeFileSync(join(pub, 'assets', 'logo-mascot.svg'), MASCOT);
contact(join(pub, 'assets', 'contact-wechat.png'));
writeTiles('ai-logos', PROVIDERS);
writeTiles('channel-logos', CHANNELS);
console.log(
  `drew ${PROVIDERS.length} provider and ${CHANNELS.length} channel tiles, the logos, mascot, contact image and icons`,
);
