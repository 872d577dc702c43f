import { create } from 'zustand';
import { reportEvent, track } from '../analytics/analytics';
import { t } from '../i18n/store';
import { errorText } from '../../bridge/errors';
import { toast } from '../../shared/toast';
import { SkillEvent } from './skillEvents';
import { descLang, type SkillDetail, type SkillSummary } from './skillFormat';
import * as svc from './skillsService';
import type { SkillSort } from './skillsService';

export const SEARCH_DEBOUNCE_MS = 400;

export interface SkillsData {
  results: SkillSummary[];
  query: string;
  loading: boolean;
  // The last fresh search could not reach the registry: the market says so instead of "no data".
  unreachable: boolean;
  nextCursor: string | null;
  loadingMore: boolean;
  initialised: boolean;
  sort: SkillSort;
  highlightedOnly: boolean;
  cleanOnly: boolean;
  view: 'grid' | 'list';
  detail: SkillDetail | null;
  readme: string;
  readmeLoading: boolean;
  deployed: boolean | null;
  riskOpen: boolean;
  riskAccepted: boolean;
  pendingSlug: string | null;
  installingSlug: string | null;
  installed: string[];
}

export const initialSkillsData = (): SkillsData => ({
  results: [],
  query: '',
  loading: false,
  unreachable: false,
  nextCursor: null,
  loadingMore: false,
  initialised: false,
  sort: 'downloads',
  highlightedOnly: false,
  cleanOnly: false,
  view: 'grid',
  detail: null,
  readme: '',
  readmeLoading: false,
  deployed: null,
  riskOpen: false,
  riskAccepted: false,
  pendingSlug: null,
  installingSlug: null,
  installed: [],
});

interface SkillsState extends SkillsData {
  actions: {
    open(): Promise<void>;
    search(query: string, cursor?: string | null): Promise<void>;
    typeQuery(text: string): void;
    loadMore(): void;
    setSort(sort: SkillSort): void;
    toggleHighlighted(): void;
    toggleCleanOnly(): void;
    setView(view: 'grid' | 'list'): void;
    openDetail(skill: SkillSummary): Promise<boolean>;
    closeDetail(): void;
    // Answers false when the tool must be deployed first.
    requestInstall(slug: string): boolean;
    setRiskAccepted(v: boolean): void;
    closeRisk(): void;
    confirmInstall(): Promise<void>;
    reset(): void;
  };
}

// Replies are matched to the newest fresh search: an older one that answers late is dropped,
// and so is a page of "more" that belongs to a list replaced meanwhile.
let generation = 0;
let moreInFlight = false;
let typingTimer: ReturnType<typeof setTimeout> | undefined;
let detailSeq = 0;

export const useSkillsStore = create<SkillsState>((set, get) => {
  const options = (): svc.BrowseOptions => {
    const s = get();
    return { sort: s.sort, highlightedOnly: s.highlightedOnly, nonSuspiciousOnly: s.cleanOnly };
  };
  const research = () => {
    if (get().initialised) void get().actions.search(get().query, null);
  };

  return {
    ...initialSkillsData(),
    actions: {
      open: async () => {
        void svc.toolDeployed().then((deployed) => set({ deployed }));
        if (get().initialised) return;
        await get().actions.search('', null);
        set({ initialised: true });
      },

      search: async (query, cursor = null) => {
        const more = cursor !== null;
        const gen = more ? generation : ++generation;
        set(more ? { loadingMore: true } : { loading: true });
        try {
          const page = await svc.searchSkills(query, cursor, options());
          if (gen !== generation) return;
          set((s) => ({
            results: more ? [...s.results, ...page.results] : page.results,
            nextCursor: page.nextCursor,
            unreachable: false,
          }));
          if (!more && query.trim() !== '') {
            const found = page.results.length > 0;
            reportEvent(found ? SkillEvent.SKILL_SEARCH : SkillEvent.SKILL_SEARCH_NO_RESULT);
            track('skill_market', {
              action: found ? 'search' : 'search_no_result',
              query,
              result_count: page.results.length,
            });
          }
        } catch {
          if (gen !== generation) return;
          toast.error(t('skills.search_error'));
          if (!more) set({ results: [], nextCursor: null, unreachable: true });
        } finally {
          if (gen === generation) set(more ? { loadingMore: false } : { loading: false });
          else if (more) set({ loadingMore: false });
        }
      },

      typeQuery: (text) => {
        set({ query: text });
        clearTimeout(typingTimer);
        typingTimer = setTimeout(() => void get().actions.search(text, null), SEARCH_DEBOUNCE_MS);
      },

      loadMore: () => {
        const s = get();
        if (!s.nextCursor || s.loading || s.loadingMore || moreInFlight) return;
        moreInFlight = true;
        void s.actions.search(s.query, s.nextCursor).finally(() => {
          moreInFlight = false;
        });
      },

      setSort: (sort) => {
        set({ sort });
        research();
      },
      toggleHighlighted: () => {
        set((s) => ({ highlightedOnly: !s.highlightedOnly }));
        research();
      },
      toggleCleanOnly: () => {
        set((s) => ({ cleanOnly: !s.cleanOnly }));
        research();
      },
      setView: (view) => set({ view }),

      openDetail: async (skill) => {
        const seq = ++detailSeq;
        set({ readme: '' });
        reportEvent(SkillEvent.SKILL_DETAIL_VIEW);
        track('skill_market', { action: 'detail_view', slug: skill.slug, descLang: descLang(skill.slug) });
        let detail: SkillDetail;
        try {
          detail = await svc.skillDetail(skill.slug);
        } catch {
          if (seq === detailSeq) toast.error(t('skills.detail_error'));
          return false;
        }
        if (seq !== detailSeq) return false;
        set({ detail: { ...detail, slug: detail.slug || skill.slug }, readmeLoading: true });
        void svc.skillInstalled(skill.slug).then((yes) => {
          if (yes)
            set((s) => ({ installed: s.installed.includes(skill.slug) ? s.installed : [...s.installed, skill.slug] }));
        });
        let readme: string;
        try {
          readme = await svc.skillReadme(skill.slug);
        } catch {
          readme = `*${t('skills.readme_failed')}*`;
        }
        if (seq === detailSeq) set({ readme, readmeLoading: false });
        return true;
      },

      closeDetail: () => {
        detailSeq++;
        set({ detail: null, readme: '', readmeLoading: false });
      },

      requestInstall: (slug) => {
        if (get().deployed !== true) {
          toast.error(t('skills.deploy_first'));
          return false;
        }
        set({ pendingSlug: slug, riskAccepted: false, riskOpen: true });
        return true;
      },
      setRiskAccepted: (v) => set({ riskAccepted: v }),
      closeRisk: () => set({ riskOpen: false, riskAccepted: false, pendingSlug: null }),

      confirmInstall: async () => {
        const { pendingSlug: slug, riskAccepted } = get();
        if (!slug || !riskAccepted) return;
        const lang = descLang(slug);
        set({ riskOpen: false, pendingSlug: null, riskAccepted: false, installingSlug: slug });
        reportEvent(SkillEvent.SKILL_INSTALL_START);
        track('skill_market', { action: 'install_start', slug, descLang: lang });
        toast.info(t('skills.installing'));
        try {
          const how = await svc.installSkill(slug);
          set((s) => ({ installed: s.installed.includes(slug) ? s.installed : [...s.installed, slug] }));
          reportEvent(SkillEvent.SKILL_INSTALL_SUCCESS);
          track('skill_market', { action: 'install_success', slug, descLang: lang });
          toast.success(t(how === 'download' ? 'skills.install_download_ok' : 'skills.install_cli_ok'));
        } catch (e) {
          toast.failure(errorText(e), (cause) => t('skills.install_error', { error: cause }));
          // without a clipboard the error toast above is all the user gets
          if (await svc.copyText(`vostrelk skills install ${slug}`)) toast.info(t('skills.install_cmd_copied'));
        } finally {
          set({ installingSlug: null });
        }
      },

      // Leaving the tab drops the list; the next visit starts over.
      reset: () => {
        generation++;
        detailSeq++;
        clearTimeout(typingTimer);
        moreInFlight = false;
        set(initialSkillsData());
      },
    },
  };
});

export const useSkills = <T>(pick: (s: SkillsData) => T) => useSkillsStore(pick);
export const useSkillsActions = () => useSkillsStore((s) => s.actions);
export const skillsActions = () => useSkillsStore.getState().actions;
