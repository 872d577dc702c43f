import { useEffect, useState } from 'react';
import { appActions, useAppStore } from '../app/appStore';
import { portFromInput } from '../deploy/configRules';
import { useT } from '../i18n/store';

export interface PortText {
  value: string;
  // The field holds no port: nothing is stored, and there is nothing to save.
  invalid: boolean;
  change(text: string): void;
  blur(): void;
}

// The text of a gateway port field. Only a port (a whole number from 1 to 65535) reaches the
// configuration; anything else stays in the field as typed, so the user sees what to mend,
// instead of being read as the default port and saved as if it had been typed.
export function usePortText(): PortText {
  const port = useAppStore((s) => s.vostrelkConfig.gatewayPort);
  const [text, setText] = useState<string | null>(null);
  // A port set from elsewhere (a reset, a switch away from a taken one) is what the field shows.
  useEffect(() => setText(null), [port]);
  const invalid = text !== null && portFromInput(text) === null;
  return {
    value: text ?? String(port),
    invalid,
    change: (next) => {
      setText(next);
      const p = portFromInput(next);
      if (p !== null) appActions().updateVostrelkConfig({ gatewayPort: p });
    },
    blur: () => setText((t) => (t !== null && portFromInput(t) === null ? t : null)),
  };
}

export function PortInput({
  id,
  label,
  testId,
  field,
}: {
  id: string;
  label: string;
  testId?: string;
  field: PortText;
}) {
  const t = useT();
  return (
    <div className="dash-field">
      <label htmlFor={id}>{label}</label>
      <input
        id={id}
        data-testid={testId}
        type="number"
        min={1}
        max={65535}
        value={field.value}
        aria-invalid={field.invalid || undefined}
        onChange={(e) => field.change(e.target.value)}
        onBlur={field.blur}
      />
      {field.invalid && (
        <span className="dash-field-error" role="alert" data-testid={testId ? `${testId}-error` : undefined}>
          {t('deploy.config_port_invalid')}
        </span>
      )}
    </div>
  );
}
