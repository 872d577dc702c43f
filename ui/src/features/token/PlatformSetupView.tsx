import { useEffect, useState } from 'react';
import { FailureMessage, Spinner } from '../../shared/ui';
import { appActions, useAppStore } from '../app/appStore';
import { useT } from '../i18n/store';
import { ModelRatioBadge } from './ModelRatioBadge';
import {
  runPlatformAutoConfigure,
  shouldAutoConfigure,
  switchPlatformModel,
  usePlatformChosenModel,
  usePlatformDone,
  usePlatformResult,
  usePlatformRunning,
} from './platformSetup';
import { modelSortList, sortModels } from './tokenRules';
import { tokenActions, useBridgeAvailable, useBridgeChecking, useModelsLoading, usePlatformModels } from './tokenStore';
import './token.css';

// The built-in platform's place in a configuration form: sign-in prompt, the automatic set-up that
// starts by itself for a signed-in user, its error with a retry, and the default-model picker.
interface SetupViewProps {
  source: string;
  tag: string;
  // The provider wizard asks the bridge first and offers the picker straight away when editing.
  healthFirst?: boolean;
  editing?: boolean;
}

export function PlatformSetupView({ source, tag, healthFirst = false, editing = false }: SetupViewProps) {
  const t = useT();
  const loggedIn = useAppStore((s) => s.isLoggedIn);
  const memberId = useAppStore((s) => s.memberId);
  const running = usePlatformRunning();
  const result = usePlatformResult();
  const done = usePlatformDone();
  const chosen = usePlatformChosenModel();
  const models = usePlatformModels();
  const modelsLoading = useModelsLoading();
  const checking = useBridgeChecking();
  const available = useBridgeAvailable();
  const [open, setOpen] = useState(false);
  const [unavailable, setUnavailable] = useState(false);

  const start = async () => {
    if (healthFirst) {
      const ok = await tokenActions().checkBridgeHealth();
      setUnavailable(!ok);
      if (!ok) return;
    }
    await runPlatformAutoConfigure(source);
  };

  // Also starts once the member id arrives while the form is open.
  useEffect(() => {
    if (!editing && shouldAutoConfigure()) void start();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loggedIn, memberId, editing]);
  useEffect(() => {
    if (loggedIn && (editing || done)) void tokenActions().fetchModels();
  }, [loggedIn, editing, done]);

  if (!loggedIn)
    return (
      <div className="tk-setup" data-testid="platform-setup">
        <p className="tk-muted">
          {healthFirst ? t('wizard.platform_login_required') : t('wizard.platform_need_login')}
        </p>
        <button type="button" className="cta" onClick={() => void appActions().openLoginPage()}>
          {t('wizard.platform_go_login')}
        </button>
      </div>
    );

  const ordered = sortModels(models, undefined, modelSortList());
  const shown = chosen || ordered[0]?.id || '—';
  return (
    <div
      className="tk-setup"
      data-testid="platform-setup"
      data-state={running ? 'running' : done ? 'done' : result ? 'failed' : 'idle'}
    >
      {healthFirst && checking && !running && <Spinner>{t('wizard.platform_checking')}</Spinner>}
      {healthFirst && unavailable && available === false && !checking && !running && (
        <div className="tk-notice" data-tone="warning" data-testid="platform-setup-unavailable">
          <span>{t('wizard.platform_unavailable')}</span>
          <button type="button" onClick={() => void start()}>
            {t('wizard.platform_retry')}
          </button>
        </div>
      )}
      {running && <Spinner>{t('wizard.platform_configuring')}</Spinner>}
      {(done || editing) && ordered.length > 0 && (
        <div className="tk-setup-model">
          <span className="tk-caption">{t('wizard.platform_default_model')}</span>
          <div className="tk-picker">
            <button
              type="button"
              className="tk-picker-current"
              data-testid="platform-model"
              onClick={() => setOpen((v) => !v)}
            >
              {shown}
            </button>
            <button
              type="button"
              className="tk-refresh"
              title={t('wizard.platform_refresh_models')}
              aria-label={t('wizard.platform_refresh_models')}
              disabled={modelsLoading}
              onClick={() => void tokenActions().fetchModels()}
            >
              <span className="tk-refresh-icon" data-spin={modelsLoading || undefined}>
                ⟳
              </span>
            </button>
          </div>
          {open && (
            <ul className="tk-picker-list" role="listbox">
              {ordered.map((m) => (
                <li key={m.id}>
                  <button
                    type="button"
                    role="option"
                    aria-selected={m.id === shown}
                    onClick={() => {
                      setOpen(false);
                      void switchPlatformModel(m.id, tag, !healthFirst || editing);
                    }}
                  >
                    <span>{m.id}</span>
                    <ModelRatioBadge model={m} />
                    {m.id === shown && <span className="tk-check">✓</span>}
                  </button>
                </li>
              ))}
            </ul>
          )}
          <p className="tk-muted">{t('wizard.model_hint_platform')}</p>
        </div>
      )}
      {result && !result.success && !running && (
        <div className="tk-notice" data-tone="danger" data-testid="platform-setup-error">
          <FailureMessage testId="platform-setup-failure" error={result.error} detail={result.detail} />
          <button type="button" onClick={() => void runPlatformAutoConfigure(source)}>
            {t('wizard.platform_retry')}
          </button>
        </div>
      )}
    </div>
  );
}
