import { Suspense } from 'react';
import { lazyPart } from '../../shared/lazyPart';
import { useT } from '../i18n/store';
import { AdvancedFields } from '../provider/AdvancedFields';
import { CommandBox } from '../provider/CommandBox';
import { EndpointFields } from '../provider/EndpointFields';
import { ExtraFields } from '../provider/ExtraFields';
import { KeyField } from '../provider/KeyField';
import { openTerminalWithCommand } from '../provider/providerService';
import { sortedProviders } from '../provider/providerCatalogue';
import { onboardCommand } from '../provider/wizardRules';
import { FailureMessage, Spinner } from '../../shared/ui';
import { AuthSelect } from './AuthSelect';
import { canSkip, configSections, confirmDisabled, showsConfirm } from './configRules';
import { clearProvider, requestSubmit, selectAuth, selectProvider, selection, skipConfig } from './configStep';
import { useConfigState, useDeployActions } from './deployStore';
import { ModelSearch } from './ModelSearch';
import { PlatformSetup, usePlatformReady } from './PlatformSetup';
import { PortField } from './PortField';
import { ProviderSelect } from './ProviderSelect';
import { SecurityConfirm } from './SecurityConfirm';
import './deploy.css';

// The tour library is only needed once the tour shows.
const DeployTour = lazyPart(() => import('./DeployTour'), 'DeployTour');

export function ConfigPanel() {
  const t = useT();
  const config = useConfigState();
  const { setConfig } = useDeployActions();
  const { provider, method } = selection();
  const show = configSections(provider, method);
  const platformReady = usePlatformReady();
  const command = method ? onboardCommand(method) : '';
  return (
    <div className="panel cfg" data-testid="config-panel">
      <Suspense fallback={null}>
        <DeployTour />
      </Suspense>
      <div className="cfg-head">
        <h3>{t('deploy.config_title')}</h3>
        {provider && (
          <button type="button" className="link" onClick={clearProvider}>
            {t('wizard.back')}
          </button>
        )}
      </div>
      <div className="cfg-field">
        <span className="cfg-label">{t('deploy.config_ai_provider')}</span>
        <ProviderSelect value={provider} onChoose={selectProvider} />
      </div>
      {provider && provider.authMethods.length > 1 && (
        <AuthSelect methods={provider.authMethods} value={method} onChoose={selectAuth} />
      )}
      {show.platform && <PlatformSetup />}
      {provider && method && show.key && (
        <KeyField
          provider={provider}
          method={method}
          value={config.apiKey}
          onChange={(apiKey) => setConfig({ apiKey })}
        />
      )}
      {method?.extraFields && show.extra && (
        <ExtraFields
          fields={method.extraFields}
          values={config.extra}
          onChange={(k, v) => setConfig({ extra: { ...config.extra, [k]: v } })}
        />
      )}
      {show.terminal && (
        <div className="cfg-note">
          <p className="hint">{t('wizard.interactive_only_hint')}</p>
          <CommandBox
            command={command}
            onOpenTerminal={() => void openTerminalWithCommand(command).catch(() => undefined)}
          />
        </div>
      )}
      {show.copyCommand && (
        <div className="cfg-note">
          <p className="hint">{t('wizard.oauth_cli_hint')}</p>
          <CommandBox command={command} />
        </div>
      )}
      {show.endpoint && (
        <>
          <EndpointFields
            baseUrl={config.endpoint}
            model={config.model}
            onChange={(p) =>
              setConfig({
                ...(p.baseUrl !== undefined && { endpoint: p.baseUrl }),
                ...(p.model !== undefined && { model: p.model }),
              })
            }
          />
          <AdvancedFields
            contextWindow={config.contextWindow}
            maxTokens={config.maxTokens}
            onChange={(p) => setConfig(p)}
          />
        </>
      )}
      {provider && show.modelSearch && (
        <ModelSearch providerId={provider.id} value={config.model} onChange={(model) => setConfig({ model })} />
      )}
      <PortField />
      {config.error && (
        <FailureMessage
          className="cfg-error"
          testId="config-error"
          cause={config.error}
          detail={config.errorDetail}
          advice={t('deploy.config_error_skip_hint')}
        />
      )}
      <div className="deploy-actions">
        {canSkip(sortedProviders()) && (
          <button type="button" onClick={() => void skipConfig()}>
            {t('deploy.action_skip_config')}
          </button>
        )}
        {showsConfirm(method) && (
          <button
            type="button"
            className="primary"
            data-testid="confirm-config"
            disabled={confirmDisabled({ provider, method, config, platformReady })}
            onClick={() => void requestSubmit()}
          >
            {config.busy ? <Spinner>{t('deploy.action_configuring')}</Spinner> : t('deploy.action_confirm_config')}
          </button>
        )}
      </div>
      <SecurityConfirm />
    </div>
  );
}
