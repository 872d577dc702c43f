import { useState } from 'react';
import { useT } from '../i18n/store';
import { ProviderLogo } from './ProviderLogo';
import type { Provider } from './providerCatalogue';
import { groupProviders } from './wizardRules';

const GROUPS = [
  ['recommended', 'wizard.category_recommended'],
  ['cloud', 'wizard.category_cloud'],
  ['selfhosted', 'wizard.category_selfhosted'],
] as const;

interface ProviderGroupsProps {
  providers: Provider[];
  onChoose: (p: Provider) => void;
  selectedId?: string | null;
  // Rows shown per group before the show-all toggle; unlimited when absent.
  limit?: number;
}

export function ProviderGroups({ providers, onChoose, selectedId, limit }: ProviderGroupsProps) {
  const t = useT();
  const [expanded, setExpanded] = useState<string | null>(null);
  const groups = groupProviders(providers);
  if (GROUPS.every(([k]) => groups[k].length === 0)) {
    return <p className="pv-empty">{t('wizard.no_results')}</p>;
  }
  return (
    <div className="pv-groups">
      {GROUPS.map(([k, label]) => {
        const rows = groups[k];
        if (rows.length === 0) return null;
        const open = !limit || expanded === k;
        const shown = open ? rows : rows.slice(0, limit);
        return (
          <section key={k} className="pv-group" data-testid={`group-${k}`}>
            <h4>
              {t(label)} <span className="pv-count">{rows.length}</span>
            </h4>
            <ul>
              {shown.map((p) => (
                <li key={p.id}>
                  <button
                    type="button"
                    className="pv-row"
                    data-testid={`provider-${p.id}`}
                    aria-pressed={selectedId === p.id}
                    onClick={() => onChoose(p)}
                  >
                    <ProviderLogo provider={p} />
                    <span className="pv-row-text">
                      <span className="pv-row-name">
                        {t(p.nameKey)}
                        {p.free && <span className="pv-badge">{t('dashboard.free')}</span>}
                      </span>
                      <span className="pv-row-hint">{t(p.hint)}</span>
                    </span>
                  </button>
                </li>
              ))}
            </ul>
            {limit && rows.length > limit && (
              <button type="button" className="link" onClick={() => setExpanded(open ? null : k)}>
                {open ? t('wizard.collapse') : t('wizard.show_all', { count: rows.length })}
              </button>
            )}
          </section>
        );
      })}
    </div>
  );
}
