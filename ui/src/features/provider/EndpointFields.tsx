import { useT } from '../i18n/store';

interface EndpointFieldsProps {
  baseUrl: string;
  model: string;
  onChange: (p: { baseUrl?: string; model?: string }) => void;
}

// Address and model of a self-hosted or custom endpoint.
export function EndpointFields({ baseUrl, model, onChange }: EndpointFieldsProps) {
  const t = useT();
  return (
    <>
      <label className="pv-field">
        {t('dashboard.api_address')}
        <input
          data-testid="base-url"
          type="url"
          placeholder="http://localhost:8000/v1/"
          value={baseUrl}
          onChange={(e) => onChange({ baseUrl: e.target.value })}
        />
      </label>
      <label className="pv-field">
        {t('dashboard.model_name')}
        <input
          data-testid="model-name"
          placeholder={t('dashboard.model_placeholder')}
          value={model}
          onChange={(e) => onChange({ model: e.target.value })}
        />
      </label>
    </>
  );
}
