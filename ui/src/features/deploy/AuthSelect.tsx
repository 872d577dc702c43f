import { useCallback, useState } from 'react';
import { useT } from '../i18n/store';
import type { AuthMethod } from '../provider/providerCatalogue';
import { useOutsideClose } from './useOutsideClose';

interface AuthSelectProps {
  methods: AuthMethod[];
  value: AuthMethod | null;
  onChoose: (m: AuthMethod) => void;
}

export function AuthSelect({ methods, value, onChoose }: AuthSelectProps) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const close = useCallback(() => setOpen(false), []);
  const ref = useOutsideClose<HTMLDivElement>(open, close);
  return (
    <div className="cfg-field">
      <span className="cfg-label">{t('wizard.step_auth')}</span>
      <div className="cfg-select" ref={ref} data-testid="auth-select">
        <button type="button" className="cfg-select-button" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
          {value ? <span>{t(value.choiceLabel)}</span> : <span className="hint">{t('wizard.select_auth_hint')}</span>}
          <span className="cfg-caret">▾</span>
        </button>
        {open && (
          <ul className="cfg-popover cfg-options">
            {methods.map((m) => (
              <li key={m.choiceId}>
                <button
                  type="button"
                  className="pv-row"
                  data-testid={`auth-${m.choiceId}`}
                  aria-pressed={value?.choiceId === m.choiceId}
                  onClick={() => {
                    setOpen(false);
                    onChoose(m);
                  }}
                >
                  <span className="pv-row-text">
                    <span className="pv-row-name">{t(m.choiceLabel)}</span>
                    {m.choiceHint && <span className="pv-row-hint">{t(m.choiceHint)}</span>}
                  </span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
