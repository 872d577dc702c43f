import { usePlatformDone } from '../token/platformSetup';
import { useEffect, useRef } from 'react';
import { useT } from '../i18n/store';
import { Spinner } from '../../shared/ui';
import { CredentialsStep } from './CredentialsStep';
import { ProviderPicker } from './ProviderPicker';
import type { AuthMethod, Provider } from './providerCatalogue';
import { cancelWizard, openWizard, saveWizard, type ProviderConfigRecord } from './providerWizardService';
import { useWizardForm, useWizardResult, useWizardStep } from './providerWizardStore';
import { ResultStep } from './ResultStep';
import { WizardSteps } from './WizardSteps';
import { classify, wizardReady } from './wizardRules';
import './provider.css';

export interface ProviderWizardProps {
  onClose: () => void;
  onComplete?: (config: ProviderConfigRecord) => void;
  preselectedProvider?: Provider;
  preselectedAuthMethod?: AuthMethod;
  prefillCredentials?: { apiKey?: string; baseUrl?: string; modelId?: string };
  source?: 'dashboard' | 'recommendation';
  gatewayPort?: number;
}
export type { ProviderConfigRecord };

// The host remounts the wizard whenever what it opens on changes, so the props are read once.
export function ProviderWizard(props: ProviderWizardProps) {
  const t = useT();
  const step = useWizardStep();
  const result = useWizardResult();
  const form = useWizardForm();
  const first = useRef(props);
  const platformDone = usePlatformDone();
  const { onClose } = props;

  useEffect(() => openWizard(first.current), []);
  useEffect(() => {
    if (step !== 4 || !result?.success) return;
    const timer = setTimeout(onClose, 1500);
    return () => clearTimeout(timer);
  }, [step, result, onClose]);

  const c = classify(form.provider, form.method);
  // The platform's save appears once its set-up is done (or when only its model is edited).
  const showSave = step === 3 && !c.interactive && (!c.platform || platformDone || form.editing);
  const ready = c.platform || wizardReady(form.provider, form.method, form);
  return (
    <div className="pv-wizard" data-testid="provider-wizard">
      <WizardSteps step={step} failed={step === 4 && !!result && !result.success} />
      <div className="pv-body">
        {(step === 1 || step === 2) && <ProviderPicker />}
        {step === 3 && <CredentialsStep />}
        {step === 4 && <ResultStep onClose={onClose} />}
      </div>
      {step !== 4 && (
        <div className="pv-actions">
          <button type="button" onClick={() => cancelWizard(onClose)}>
            {t('wizard.cancel')}
          </button>
          {showSave && (
            <button
              type="button"
              className="primary"
              data-testid="wizard-save"
              disabled={!ready || form.saving}
              onClick={() => void saveWizard(props.onComplete)}
            >
              {form.saving ? (
                <Spinner>{t(form.phase === 'verifying' ? 'wizard.verifying' : 'wizard.saving')}</Spinner>
              ) : (
                t('wizard.save_and_apply')
              )}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
