import { useT } from '../i18n/store';
import { AdvancedFields } from './AdvancedFields';
import { CommandBox } from './CommandBox';
import { EndpointFields } from './EndpointFields';
import { ExtraFields } from './ExtraFields';
import { KeyField } from './KeyField';
import { ProviderLogo } from './ProviderLogo';
import { openTerminalWithCommand } from './providerService';
import { backFromForm } from './providerWizardService';
import { useProviderWizardStore, useWizardActions, useWizardForm } from './providerWizardStore';
import { PlatformSetupView } from '../token/PlatformSetupView';
import { classify, onboardCommand } from './wizardRules';

// Step 3: what the chosen method needs from the user.
export function CredentialsStep() {
  const t = useT();
  const s = useWizardForm();
  const { set } = useWizardActions();
  const { provider, method } = s;
  if (!provider || !method) return null;
  const c = classify(provider, method);
  const command = onboardCommand(method);
  return (
    <div className="pv-form">
      <div className="pv-auth-head">
        <button type="button" className="link" onClick={backFromForm}>
          {t('wizard.back')}
        </button>
        <ProviderLogo provider={provider} />
        <strong>{t(provider.nameKey)}</strong>
        <span className="hint">{t(method.choiceLabel)}</span>
      </div>
      {c.platform ? (
        // The built-in platform's set-up (sign-in, automatic configuration, model choice) fills this place.
        <PlatformPart />
      ) : (
        <>
          {(c.browser || c.localLogin) && !c.interactive && (
            <div className="cfg-note">
              <p className="hint">{t('wizard.oauth_cli_hint')}</p>
              <CommandBox command={command} />
              <p className="hint">{t('wizard.oauth_cli_detect')}</p>
            </div>
          )}
          {c.interactive && (
            <div className="cfg-note">
              <p className="hint">{t('wizard.interactive_only_hint')}</p>
              <CommandBox
                command={command}
                onOpenTerminal={() => void openTerminalWithCommand(command).catch(() => undefined)}
              />
            </div>
          )}
          {c.keyForm && !c.direct && (
            <KeyField provider={provider} method={method} value={s.apiKey} onChange={(apiKey) => set({ apiKey })} />
          )}
          {c.direct && (
            <>
              <KeyField provider={provider} method={method} value={s.apiKey} onChange={(apiKey) => set({ apiKey })} />
              <ExtraFields
                fields={method.extraFields ?? []}
                values={s.extra}
                onChange={(k, v) => set({ extra: { ...s.extra, [k]: v } })}
              />
            </>
          )}
          {c.endpointForm && <EndpointFields baseUrl={s.baseUrl} model={s.model} onChange={(p) => set(p)} />}
          {!c.endpointForm && !c.interactive && (
            <label className="pv-field">
              <span>
                {t('dashboard.model_name')} <span className="pv-mark">{t('dashboard.optional')}</span>
              </span>
              <input
                data-testid="model-name"
                placeholder={t('wizard.model_placeholder')}
                value={s.model}
                onChange={(e) => set({ model: e.target.value })}
              />
              <span className="hint">{t('wizard.model_hint')}</span>
            </label>
          )}
          {!c.interactive && (
            <AdvancedFields contextWindow={s.contextWindow} maxTokens={s.maxTokens} onChange={(p) => set(p)} />
          )}
        </>
      )}
    </div>
  );
}

function PlatformPart() {
  const editing = useProviderWizardStore((w) => w.editing);
  const source = useProviderWizardStore((w) => w.source);
  return <PlatformSetupView source={source} tag="ProviderWizard" healthFirst editing={editing} />;
}
