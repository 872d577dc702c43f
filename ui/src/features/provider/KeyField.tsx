import { useState } from 'react';
import { useT } from '../i18n/store';
import type { AuthMethod, Provider } from './providerCatalogue';
import { openLink } from './providerService';
import { KEY_PLACEHOLDER } from './wizardRules';

interface KeyFieldProps {
  provider: Provider;
  method: AuthMethod;
  value: string;
  onChange: (v: string) => void;
}

export function KeyField({ provider, method, value, onChange }: KeyFieldProps) {
  const t = useT();
  const [shown, setShown] = useState(false);
  const register = method.registerUrl ?? provider.registerUrl;
  const apiKey = method.apiKeyUrl ?? provider.apiKeyUrl;
  const optional = provider.category === 'selfhosted';
  return (
    <div className="pv-field">
      <label htmlFor="pv-api-key">
        API Key <span className="pv-mark">{t(optional ? 'dashboard.optional' : 'dashboard.required')}</span>
      </label>
      <div className="pv-key">
        <input
          id="pv-api-key"
          data-testid="api-key"
          type={shown ? 'text' : 'password'}
          autoComplete="off"
          spellCheck={false}
          placeholder={KEY_PLACEHOLDER}
          value={value}
          onChange={(e) => onChange(e.target.value)}
        />
        <button type="button" className="pv-ghost" aria-pressed={shown} onClick={() => setShown((s) => !s)}>
          {t(shown ? 'common.hide' : 'common.show')}
        </button>
      </div>
      {(register || apiKey) && (
        <div className="pv-links">
          {register && (
            <button type="button" className="link" onClick={() => void openLink(register)}>
              {t('dashboard.no_account', { name: t(provider.nameKey) })}
            </button>
          )}
          {apiKey && (
            <button type="button" className="link" onClick={() => void openLink(apiKey)}>
              {t('dashboard.has_account')}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
