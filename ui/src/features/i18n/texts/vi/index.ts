// The Vietnamese table; one file per key group, as in the master.
import { tableFromGroups } from '../tableFromGroups';

export const vi = tableFromGroups(import.meta.glob(['./*.ts', '!./index.ts'], { eager: true }));
