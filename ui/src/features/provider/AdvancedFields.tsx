import { useState } from 'react';
import { useT } from '../i18n/store';
import { ADVANCED_BOUNDS } from './wizardRules';

interface AdvancedFieldsProps {
  contextWindow: string;
  maxTokens: string;
  onChange: (p: { contextWindow?: string; maxTokens?: string }) => void;
}

export function AdvancedFields({ contextWindow, maxTokens, onChange }: AdvancedFieldsProps) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const field = (key: 'contextWindow' | 'maxTokens', label: string, hint: string, value: string) => (
    <label className="pv-field">
      {t(label)}
      <input
        type="number"
        min={ADVANCED_BOUNDS[key][0]}
        max={ADVANCED_BOUNDS[key][1]}
        placeholder={t('model_advanced.placeholder_empty')}
        value={value}
        onChange={(e) => onChange({ [key]: e.target.value })}
      />
      <span className="hint">{t(hint)}</span>
    </label>
  );
  return (
    <div className="pv-advanced">
      <button type="button" className="link" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {open ? '▾' : '▸'} {t('model_advanced.title')}
      </button>
      {open && (
        <div className="pv-advanced-body">
          {field('contextWindow', 'model_advanced.context_window', 'model_advanced.context_window_hint', contextWindow)}
          {field('maxTokens', 'model_advanced.max_tokens', 'model_advanced.max_tokens_hint', maxTokens)}
        </div>
      )}
    </div>
  );
}
