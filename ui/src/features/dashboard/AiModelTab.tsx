import { useEffect } from 'react';
import { Card, Spinner, StatusBadge } from '../../shared/ui';
import { useIsLoggedIn, useVostrelkConfig } from '../app/appStore';
import { type LanguageMap, localizedText } from '../config/remoteConfig';
import { currentLanguage, useT } from '../i18n/store';
import { ProviderLogo } from '../provider/ProviderLogo';
import { ProviderWizard } from '../provider/ProviderWizard';
import { PlatformBalanceCard } from '../token/PlatformBalanceCard';
import { usePlatformModels } from '../token/tokenStore';
import { BUILTIN_PLATFORM } from './chatGate';
import {
  type Recommendation,
  useConfiguredModel,
  useModelLoading,
  useRecommendations,
  useWizard,
} from './dashboardStore';
import {
  closeWizard,
  loadConfiguredModel,
  openWizard,
  providerSaved,
  refreshRecommendations,
  type SavedProvider,
} from './modelFlows';
import { configuredProviderId, providerName, showsModelId, shownProvider, wizardInputs } from './providerRef';

const localized = (map: LanguageMap | undefined) => localizedText(map, currentLanguage() || 'en') ?? '';

function RecommendationCard({ r }: { r: Recommendation }) {
  return (
    <button
      type="button"
      className="dash-reco"
      data-testid={`reco-${r.provider_id}`}
      onClick={() => openWizard({ edit: false, preselected: r.provider_id, source: 'recommendation' })}
    >
      <ProviderLogo provider={shownProvider(r.provider_id)} size={36} />
      <span className="dash-reco-text">
        <span className="dash-reco-head">
          <span className="dash-reco-name">{providerName(r.provider_id)}</span>
          {r.badge && (
            <span className="dash-reco-badge" data-color={r.badge_color ?? 'blue'}>
              {localized(r.badge)}
            </span>
          )}
        </span>
        <span className="dash-reco-tagline">{localized(r.tagline)}</span>
      </span>
    </button>
  );
}

function ConfiguredCard() {
  const t = useT();
  const model = useConfiguredModel();
  const loggedIn = useIsLoggedIn();
  const platformModels = usePlatformModels();
  const id = configuredProviderId(model);
  if (!model) return null;
  return (
    <Card testId="configured-model">
      <div className="dash-model">
        <ProviderLogo provider={shownProvider(id)} size={44} />
        <div className="dash-model-main">
          <div className="dash-model-name">
            <span data-testid="configured-name">{providerName(id)}</span>{' '}
            <StatusBadge tone="success">{t('dashboard.configured')}</StatusBadge>
          </div>
          {showsModelId(id, model.modelId, platformModels.length) && (
            <code className="dash-model-id" data-testid="configured-model-id">
              {model.modelId}
            </code>
          )}
        </div>
        <div className="dash-row-actions">
          <button type="button" onClick={() => openWizard({ edit: true, preselected: shownProvider(id).id })}>
            {t('wizard.edit_config')}
          </button>
          <button type="button" className="cta" onClick={() => openWizard({ edit: false, preselected: null })}>
            {t('wizard.change_provider')}
          </button>
        </div>
      </div>
      {id === BUILTIN_PLATFORM &&
        (loggedIn ? <PlatformBalanceCard /> : <p className="dash-hint">{t('platform.login_required_hint')}</p>)}
    </Card>
  );
}

export function AiModelTab() {
  const t = useT();
  const loading = useModelLoading();
  const model = useConfiguredModel();
  const wizard = useWizard();
  const recos = useRecommendations();
  const cfg = useVostrelkConfig();

  useEffect(() => {
    void loadConfiguredModel().then(refreshRecommendations);
  }, []);

  const showWizard = !loading && (wizard.open || (!model && !wizard.closedByUser));
  const inputs = wizardInputs(wizard, model, cfg.authChoice);
  return (
    <div className="dash-tab">
      <div className="dash-title">
        <h2>{t('dashboard.ai_model_mgmt')}</h2>
        <p>{t('dashboard.ai_model_desc')}</p>
      </div>
      {loading && (
        <div className="dash-banner" data-tone="info">
          <Spinner /> {t('dashboard.ai_model_loading')}
        </div>
      )}
      {!loading && !wizard.open && recos.length > 0 && (
        <div className="dash-recos">
          {recos.map((r) => (
            <RecommendationCard key={r.provider_id} r={r} />
          ))}
        </div>
      )}
      {!loading && !model && !wizard.open && wizard.closedByUser && (
        <Card title={t('dashboard.ai_model_title')} subtitle={t('dashboard.ai_model_desc')} testId="no-model">
          <button type="button" className="cta" onClick={() => openWizard({ edit: false, preselected: null })}>
            {t('wizard.start')}
          </button>
        </Card>
      )}
      {!loading && !wizard.open && <ConfiguredCard />}
      {showWizard && (
        <div className="dash-wizard" data-testid="provider-wizard-host">
          <ProviderWizard
            onClose={closeWizard}
            onComplete={(c) => void providerSaved(c as SavedProvider)}
            preselectedProvider={inputs.provider}
            preselectedAuthMethod={inputs.authMethod}
            prefillCredentials={inputs.prefill}
            source={wizard.source}
            gatewayPort={cfg.gatewayPort}
          />
        </div>
      )}
    </div>
  );
}
