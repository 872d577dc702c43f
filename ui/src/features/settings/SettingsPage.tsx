import { useEffect } from 'react';
import { useNavigate } from 'react-router-dom';
import { hasFeature } from '../../shared/brand';
import { Card, FailureMessage, Spinner } from '../../shared/ui';
import { useT } from '../i18n/store';
import { useSelfUpdateActions, useSelfUpdatePhase } from '../updates/selfUpdateStore';
import { SettingsRow } from './SettingsRow';
import { useSettingsActions, useSettingsValues } from './settingsStore';
import './settings.css';

export function SettingsPage() {
  const t = useT();
  const navigate = useNavigate();
  const v = useSettingsValues();
  const { load, toggle } = useSettingsActions();
  const phase = useSelfUpdatePhase();
  const { checkForUpdate } = useSelfUpdateActions();
  useEffect(() => {
    void load();
  }, [load]);
  const off = !v.loaded;
  const checking = phase === 'checking';

  return (
    <div className="settings-page" data-testid="settings-page">
      <button type="button" className="link settings-back" onClick={() => navigate(-1)}>
        ← {t('common.back')}
      </button>
      <header className="settings-head">
        <h1>{t('settings.title')}</h1>
        <p>{t('settings.subtitle')}</p>
      </header>
      <Card title={t('settings.general')} subtitle={t('settings.general_desc')}>
        <SettingsRow
          id="set-autostart"
          title={t('settings.autostart')}
          desc={t('settings.autostart_desc')}
          checked={v.autostart}
          disabled={off}
          onChange={(x) => void toggle('autostart', x)}
        />
        <SettingsRow
          id="set-close-to-tray"
          title={t('settings.close_to_tray')}
          desc={t('settings.close_to_tray_desc')}
          checked={v.closeToTray}
          disabled={off}
          onChange={(x) => void toggle('closeToTray', x)}
        />
        <SettingsRow
          id="set-news-push"
          title={t('settings.news_push')}
          desc={t('settings.news_push_desc')}
          checked={v.newsPush}
          disabled={off}
          onChange={(x) => void toggle('newsPush', x)}
        />
        {hasFeature('vinfoUpdate') && (
          <SettingsRow
            id="set-auto-update"
            title={t('settings.auto_update')}
            desc={t('settings.auto_update_desc')}
            checked={v.autoUpdate}
            disabled={off}
            onChange={(x) => void toggle('autoUpdate', x)}
            extra={
              <button
                type="button"
                className="settings-check"
                disabled={checking}
                onClick={() => void checkForUpdate(true)}
              >
                {checking && <Spinner />}
                {t('settings.check_update')}
              </button>
            }
          />
        )}
        {v.saveError && (
          <FailureMessage
            className="error settings-error"
            testId="settings-save-error"
            text={(cause) => t('settings.save_failed', { error: cause })}
            error={v.saveError}
          />
        )}
      </Card>
    </div>
  );
}
