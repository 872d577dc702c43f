import { useState } from 'react';
import { Dialog } from '../../shared/ui';
import { useT } from '../i18n/store';
import { addChannelFromForm, type AddPhase } from './addChannelFlow';
import { ChannelFieldInput } from './ChannelFieldInput';
import { canSubmit, type FormValues } from './channelPlans';
import { docUrl, type ChannelSchema } from './channelSchemas';
import { ChannelSelectGrid } from './ChannelSelectGrid';
import { openExternal } from './channelsService';

interface Props {
  open: boolean;
  onClose: () => void;
  onAdded: (channelId: string) => void;
}

export function AddChannelDialog({ open, onClose, onAdded }: Props) {
  const t = useT();
  const [row, setRow] = useState<ChannelSchema | null>(null);
  const [values, setValues] = useState<FormValues>({});
  const [phase, setPhase] = useState<AddPhase>('idle');
  // A new key per opening drops every input's own state, shown secrets included.
  const [formKey, setFormKey] = useState(0);
  const busy = phase !== 'idle';

  const close = () => {
    setRow(null);
    setValues({});
    setFormKey((k) => k + 1);
    onClose();
  };
  const pick = (r: ChannelSchema) => {
    setValues({});
    setFormKey((k) => k + 1);
    setRow(r);
  };
  const submit = async () => {
    if (!row) return;
    const id = row.id;
    if (await addChannelFromForm(row, values, setPhase)) {
      close();
      onAdded(id);
    }
  };

  const doc = row ? docUrl(row) : undefined;
  return (
    <Dialog
      open={open}
      onOpenChange={(o) => !o && !busy && close()}
      dismissible={!busy}
      size="m"
      testId="add-channel-dialog"
      title={row ? t('channels.configure_channel', { channel: t(row.nameKey) }) : t('channels.select_channel')}
      footer={
        row && (
          <>
            <button type="button" disabled={busy} onClick={close}>
              {t('common.cancel')}
            </button>
            <button
              type="button"
              className="primary"
              disabled={busy || !canSubmit(row, values)}
              onClick={() => void submit()}
            >
              {phase === 'installing'
                ? t('channels.installing_plugin')
                : phase === 'adding'
                  ? t('channels.adding')
                  : t('channels.add_channel')}
            </button>
          </>
        )
      }
    >
      {!row ? (
        <ChannelSelectGrid onPick={pick} />
      ) : (
        <div className="ch-configure" key={formKey}>
          <button type="button" className="link ch-back" disabled={busy} onClick={() => setRow(null)}>
            ← {t('channels.back_to_select')}
          </button>
          {row.plugin && <p className="ch-notice">{t('channels.plugin_required', { plugin: row.plugin })}</p>}
          {row.fields.length > 0 ? (
            row.fields.map((f) => (
              <ChannelFieldInput
                key={f.key}
                field={f}
                value={values[f.key] ?? ''}
                disabled={busy}
                onChange={(v) => setValues((s) => ({ ...s, [f.key]: v }))}
              />
            ))
          ) : (
            <p className="ch-muted">
              {row.loginRequired ? t('channels.login_required_desc') : t('channels.no_config_needed')}
            </p>
          )}
          {doc && (
            <button type="button" className="link ch-doc" onClick={() => void openExternal(doc)}>
              {t('channels.view_docs')} ↗
            </button>
          )}
        </div>
      )}
    </Dialog>
  );
}
