import { useState } from 'react';
import { useT } from '../i18n/store';
import { ProviderGroups } from './ProviderGroups';
import { ProviderLogo } from './ProviderLogo';
import { sortedProviders, type AuthMethod } from './providerCatalogue';
import { chooseMethod, chooseProvider } from './providerWizardService';
import { useWizardActions, useWizardProvider, useWizardStep } from './providerWizardStore';
import { classify, filterProviders } from './wizardRules';

function methodIcon(m: AuthMethod): string {
  const c = classify(null, m);
  if (c.browser) return '⇱';
  if (c.localLogin) return '⌨';
  if (m.method === 'custom' || m.method === 'local') return '⚙';
  return '⚿';
}

// Steps 1 and 2: the grouped, searchable providers and the chosen one's auth methods.
export function ProviderPicker() {
  const t = useT();
  const step = useWizardStep();
  const provider = useWizardProvider();
  const { set } = useWizardActions();
  const [search, setSearch] = useState('');
  if (step === 2 && provider) {
    return (
      <div className="pv-auth">
        <div className="pv-auth-head">
          <button type="button" className="link" onClick={() => set({ step: 1, provider: null, method: null })}>
            {t('wizard.back')}
          </button>
          <ProviderLogo provider={provider} />
          <strong>{t(provider.nameKey)}</strong>
        </div>
        <p className="hint">{t('wizard.select_auth_hint')}</p>
        <ul className="cfg-options">
          {provider.authMethods.map((m) => (
            <li key={m.choiceId}>
              <button
                type="button"
                className="pv-row"
                data-testid={`auth-${m.choiceId}`}
                onClick={() => chooseMethod(m)}
              >
                <span className="pv-auth-icon" aria-hidden>
                  {methodIcon(m)}
                </span>
                <span className="pv-row-text">
                  <span className="pv-row-name">{t(m.choiceLabel)}</span>
                  {m.choiceHint && <span className="pv-row-hint">{t(m.choiceHint)}</span>}
                </span>
              </button>
            </li>
          ))}
        </ul>
      </div>
    );
  }
  return (
    <div className="pv-picker">
      <input
        className="pv-search"
        data-testid="wizard-search"
        placeholder={t('wizard.search_placeholder')}
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <ProviderGroups
        providers={filterProviders(sortedProviders(), search, t, true)}
        onChoose={chooseProvider}
        limit={8}
      />
    </div>
  );
}
