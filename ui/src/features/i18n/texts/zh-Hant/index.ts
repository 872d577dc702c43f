// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and
// run npm run texts:zh-hant instead of editing this file.
// The traditional-Chinese table; one file per key group, as in the master.
import { tableFromGroups } from '../tableFromGroups';

export const zhHant = tableFromGroups(import.meta.glob(['./*.ts', '!./index.ts'], { eager: true }));
