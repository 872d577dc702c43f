import { useT } from '../i18n/store';
import type { WizardStep } from './providerWizardStore';

const STEPS = ['wizard.step_provider', 'wizard.step_auth', 'wizard.step_credentials', 'wizard.step_result'];

// `failed`: the last step ended in a failure, and its place in the bar says so rather than 完成.
export function WizardSteps({ step, failed = false }: { step: WizardStep; failed?: boolean }) {
  const t = useT();
  return (
    <ol className="pv-steps" data-testid="wizard-steps">
      {STEPS.map((key, i) => {
        const n = i + 1;
        const last = n === STEPS.length && n === step;
        const state = n < step ? 'done' : last && failed ? 'failed' : n === step ? 'current' : 'todo';
        return (
          <li key={key} data-state={state}>
            <span className="pv-step-dot">{state === 'done' ? '✓' : state === 'failed' ? '✕' : n}</span>
            {t(state === 'failed' ? 'wizard.step_result_failed' : key)}
          </li>
        );
      })}
    </ol>
  );
}
