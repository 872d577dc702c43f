import { useT } from '../i18n/store';
import type { ExtraField } from './providerCatalogue';

interface ExtraFieldsProps {
  fields: ExtraField[];
  values: Record<string, string>;
  onChange: (key: string, value: string) => void;
}

export function ExtraFields({ fields, values, onChange }: ExtraFieldsProps) {
  const t = useT();
  return (
    <>
      {fields.map((f) => (
        <label key={f.key} className="pv-field">
          <span>
            {t(f.label)} {f.required && <span className="pv-mark">{t('dashboard.required')}</span>}
          </span>
          <input
            data-testid={`extra-${f.key}`}
            type={f.type}
            placeholder={f.placeholder}
            value={values[f.key] ?? ''}
            onChange={(e) => onChange(f.key, e.target.value)}
          />
        </label>
      ))}
    </>
  );
}
