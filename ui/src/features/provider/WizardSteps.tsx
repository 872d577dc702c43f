import { useT } from '../i18n/store';
import type { WizardStep } from './providerWizardStore';

const STEPS = ['wizard.step_provider', 'wizard.step_auth', 'wizard.step_credentials', 'wizard.step_result'];

export function WizardSteps({ step }: { step: WizardStep }) {
  const t = useT();
  return (
    <ol className="pv-steps">
      {STEPS.map((key, i) => {
        const n = i + 1;
        const state = n < step ? 'done' : n === step ? 'current' : 'todo';
        return (
          <li key={key} data-state={state}>
            <span className="pv-step-dot">{state === 'done' ? '✓' : n}</span>
            {t(key)}
          </li>
        );
      })}
    </ol>
  );
}
