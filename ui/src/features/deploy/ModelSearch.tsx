import { useCallback, useState } from 'react';
import { useT } from '../i18n/store';
import { catalogueModels } from '../provider/providerCatalogue';
import { searchModels } from '../provider/wizardRules';
import { useOutsideClose } from './useOutsideClose';

// A free text field that also offers the catalogue's models of the provider.
export function ModelSearch({
  providerId,
  value,
  onChange,
}: {
  providerId: string;
  value: string;
  onChange: (v: string) => void;
}) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const close = useCallback(() => setOpen(false), []);
  const ref = useOutsideClose<HTMLDivElement>(open, close);
  const models = searchModels(catalogueModels(providerId), value);
  return (
    <div className="cfg-field">
      <span className="cfg-label">{t('dashboard.model_name')}</span>
      <div className="cfg-select" ref={ref}>
        <input
          data-testid="model-search"
          placeholder={t('wizard.model_placeholder')}
          value={value}
          onFocus={() => setOpen(true)}
          onChange={(e) => {
            onChange(e.target.value);
            setOpen(true);
          }}
        />
        {open && models.length > 0 && (
          <ul className="cfg-popover cfg-options">
            {models.map((m) => (
              <li key={m.id}>
                <button
                  type="button"
                  className="cfg-model"
                  onClick={() => {
                    onChange(m.id);
                    setOpen(false);
                  }}
                >
                  <span className="cfg-model-id">{m.id}</span>
                  <span className="hint">{m.name}</span>
                  {m.reasoning && <span className="pv-badge">R</span>}
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
      <span className="hint">{t('wizard.model_hint')}</span>
    </div>
  );
}
