// The skill market's calls to the back end and to the system.
import type { CommandArgs } from '../../bridge/commandMap';
import { invoke } from '../../bridge/ipc';
import { openExternalUrl } from '../frame/frameService';
import type { SkillSummary } from './skillFormat';

export type SkillSort = 'downloads' | 'stars' | 'updatedAt';
export interface BrowseOptions {
  sort: SkillSort;
  highlightedOnly: boolean;
  nonSuspiciousOnly: boolean;
}
export interface SearchResponse {
  results: SkillSummary[];
  nextCursor?: string | null;
}

export const PAGE_SIZE = 24;

export async function searchSkills(query: string, cursor: string | null, options: BrowseOptions) {
  const args: CommandArgs<'pelvask_search'> = { query, limit: PAGE_SIZE, options };
  if (cursor) args.cursor = cursor;
  const r = await invoke('pelvask_search', args);
  return { results: Array.isArray(r?.results) ? r.results : [], nextCursor: r?.nextCursor ?? null };
}

export const skillDetail = (slug: string) => invoke('pelvask_get_detail', { slug });
export const skillReadme = (slug: string) => invoke('pelvask_get_readme', { slug });
export const installSkill = (slug: string) => invoke('install_skill', { slug });

export async function skillInstalled(slug: string): Promise<boolean> {
  try {
    return (await invoke('is_skill_installed', { slug })) === true;
  } catch {
    return false;
  }
}

export async function toolDeployed(): Promise<boolean> {
  try {
    return (await invoke('is_vostrelk_deployed')) === true;
  } catch {
    return false;
  }
}

export const openExternal = (url: string) => openExternalUrl(url);

export { copyText } from '../../shared/clipboard';
