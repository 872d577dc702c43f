import { useCallback, useState } from 'react';
import { useT } from '../i18n/store';
import { ProviderGroups } from '../provider/ProviderGroups';
import { ProviderLogo } from '../provider/ProviderLogo';
import { sortedProviders, type Provider } from '../provider/providerCatalogue';
import { filterProviders } from '../provider/wizardRules';
import { useOutsideClose } from './useOutsideClose';

export function ProviderSelect({ value, onChoose }: { value: Provider | null; onChoose: (p: Provider) => void }) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const close = useCallback(() => setOpen(false), []);
  const ref = useOutsideClose<HTMLDivElement>(open, close);
  const list = filterProviders(sortedProviders(), search, t);
  return (
    <div className="cfg-select" ref={ref} data-testid="provider-select">
      <button type="button" className="cfg-select-button" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {value ? (
          <>
            <ProviderLogo provider={value} size={22} />
            <span>{t(value.nameKey)}</span>
          </>
        ) : (
          <span className="hint">{t('deploy.config_select_provider_hint')}</span>
        )}
        <span className="cfg-caret">▾</span>
      </button>
      {open && (
        <div className="cfg-popover">
          <input
            autoFocus
            className="cfg-search"
            data-testid="provider-search"
            placeholder={t('wizard.search_provider')}
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          <div className="cfg-popover-list">
            <ProviderGroups
              providers={list}
              selectedId={value?.id}
              onChoose={(p) => {
                setOpen(false);
                setSearch('');
                onChoose(p);
              }}
            />
          </div>
        </div>
      )}
    </div>
  );
}
