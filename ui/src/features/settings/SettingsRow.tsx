import type { ReactNode } from 'react';

interface RowProps {
  id: string;
  title: string;
  desc: string;
  checked: boolean;
  disabled: boolean;
  onChange(v: boolean): void;
  extra?: ReactNode;
}

export function SettingsRow({ id, title, desc, checked, disabled, onChange, extra }: RowProps) {
  return (
    <div className="settings-row">
      <div className="settings-row-text">
        <label htmlFor={id}>{title}</label>
        <p>{desc}</p>
      </div>
      <div className="settings-row-controls">
        {extra}
        <input
          id={id}
          type="checkbox"
          role="switch"
          className="settings-switch"
          checked={checked}
          disabled={disabled}
          aria-checked={checked}
          onChange={(e) => onChange(e.target.checked)}
        />
      </div>
    </div>
  );
}
