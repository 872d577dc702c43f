import { useId, useState } from 'react';
import { LineIcon } from '../../shared/ui/LineIcon';
import { useT } from '../i18n/store';
import type { ChannelField } from './channelSchemas';

interface Props {
  field: ChannelField;
  value: string;
  disabled: boolean;
  onChange: (v: string) => void;
}

export function ChannelFieldInput({ field, value, disabled, onChange }: Props) {
  const t = useT();
  const id = useId();
  const [shown, setShown] = useState(false);
  return (
    <div className="ch-field">
      <label htmlFor={id}>
        {t(field.labelKey)}
        {field.required !== false && <span className="ch-required"> *</span>}
      </label>
      <div className="ch-input-row">
        <input
          id={id}
          type={field.secret && !shown ? 'password' : 'text'}
          value={value}
          disabled={disabled}
          autoComplete="off"
          spellCheck={false}
          placeholder={field.placeholderKey ? t(field.placeholderKey) : undefined}
          data-testid={`channel-field-${field.key}`}
          onChange={(e) => onChange(e.target.value)}
        />
        {field.secret && (
          <button
            type="button"
            className="ch-eye"
            aria-label={shown ? 'hide' : 'show'}
            aria-pressed={shown}
            onClick={() => setShown((s) => !s)}
          >
            <LineIcon name={shown ? 'eyeOff' : 'eye'} />
          </button>
        )}
      </div>
    </div>
  );
}
