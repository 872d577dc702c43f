// The market's display rules: counts, descriptions, install button, grid columns, report address.
import { t } from '../i18n/store';
import descriptions from './skillDescriptions.json';

export interface SkillSummary {
  slug: string;
  displayName?: string | null;
  summary?: string | null;
  version?: string | null;
  score?: number | null;
  updatedAt?: number | string | null;
  downloadCount?: number | null;
  author?: string | null;
}
export interface SkillDetail extends SkillSummary {
  license?: string | null;
  pelvaskUrl?: string | null;
}

export const SkillDescriptions: Record<string, { zh?: string; ver?: string }> = descriptions;

function zhOf(slug: string): string | undefined {
  const row = Object.prototype.hasOwnProperty.call(SkillDescriptions, slug) ? SkillDescriptions[slug] : undefined;
  return row?.zh ? row.zh : undefined;
}

export function skillDescription(s: SkillSummary): string {
  return zhOf(s.slug) ?? s.summary ?? '';
}

export const descLang = (slug: string): 'zh' | 'en' => (zhOf(slug) ? 'zh' : 'en');

export function formatCount(n: number | null | undefined): string {
  if (!n) return '0';
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(1)}M`;
  if (n >= 1_000) return `${(n / 1_000).toFixed(1)}K`;
  return String(n);
}

export type InstallState = 'deploy_first' | 'installing' | 'installed' | 'install';

// Unknown deployment counts as not deployed until the answer comes.
export function installState(slug: string, deployed: boolean | null, installing: string | null, installed: string[]) {
  if (deployed !== true) return 'deploy_first' as const;
  if (installing === slug) return 'installing' as const;
  if (installed.includes(slug)) return 'installed' as const;
  return 'install' as const;
}

export const INSTALL_LABEL: Record<InstallState, string> = {
  deploy_first: 'skills.deploy_first_btn',
  installing: 'skills.installing_btn',
  installed: 'skills.installed',
  install: 'skills.install',
};

export function gridColumns(width: number): number {
  if (width >= 900) return 3;
  if (width >= 560) return 2;
  return 1;
}

// A web address is opened as is; anything else is a mail address for a composed report.
export function reportTarget(contact: string, slug: string): string {
  if (contact.startsWith('http')) return contact;
  return `mailto:${contact}?subject=${encodeURIComponent(t('skills.report_subject', { slug }))}`;
}

export const skillName = (s: SkillSummary) => s.displayName || s.slug;
