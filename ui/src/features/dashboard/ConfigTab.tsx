import { useState } from 'react';
import { errorText } from '../../bridge/errors';
import { toast } from '../../shared/toast';
import { Card } from '../../shared/ui';
import { appActions, useAppStore } from '../app/appStore';
import { useT } from '../i18n/store';
import { dashActions, useDebugMode, useSaveNotice, useSavingConfig } from './dashboardStore';
import { openDirectory } from './dashboardService';
import { parsePortField } from './format';
import { PathField } from './PathField';
import { savePort } from './gatewayFlows';

export function ConfigTab() {
  const t = useT();
  const installPath = useAppStore((s) => s.deploymentConfig.installPath);
  const workDir = useAppStore((s) => s.deploymentConfig.vostrelkWorkDir);
  const port = useAppStore((s) => s.vostrelkConfig.gatewayPort);
  const [portText, setPortText] = useState<string | null>(null);
  const debug = useDebugMode();
  const saving = useSavingConfig();
  const notice = useSaveNotice();

  const folder = {
    button: t('dashboard.open_dir'),
    onOpen: (path: string) =>
      void openDirectory(path).catch((e) =>
        toast.failure(errorText(e), (cause) => t('dashboard.open_dir_failed', { error: cause })),
      ),
  };
  const onPort = (text: string) => {
    setPortText(text);
    appActions().updateVostrelkConfig({ gatewayPort: parsePortField(text) });
  };
  const onDebug = (on: boolean) => {
    dashActions().set({ debugMode: on });
    appActions().updateDeploymentConfig({ logLevel: on ? 'debug' : 'info' });
  };

  return (
    <div className="dash-tab">
      <div className="dash-title">
        <h2>{t('dashboard.config_title')}</h2>
        <p>{t('dashboard.config_desc')}</p>
      </div>
      <Card title={t('dashboard.basic_config')} testId="config-tab">
        <PathField id="cfg-install" label={t('dashboard.install_path')} path={installPath} {...folder} />
        <PathField id="cfg-workdir" label={t('dashboard.work_dir')} path={workDir} {...folder} />
        <div className="dash-field">
          <label htmlFor="cfg-port">{t('dashboard.gateway_port')}</label>
          <input
            id="cfg-port"
            data-testid="port-input"
            type="number"
            min={1}
            max={65535}
            value={portText ?? String(port)}
            onChange={(e) => onPort(e.target.value)}
            onBlur={() => setPortText(null)}
          />
        </div>
        <label className="dash-switch">
          <input type="checkbox" checked={debug} onChange={(e) => onDebug(e.target.checked)} />
          <span>
            <strong>{t('dashboard.debug_mode')}</strong>
            <small>{t('dashboard.debug_mode_desc')}</small>
          </span>
        </label>
        <div className="dash-tips">
          <strong>{t('dashboard.tips_title')}</strong> {t('dashboard.tips_content')}
        </div>
        <div className="dash-row-actions">
          <button
            type="button"
            className="cta"
            disabled={saving}
            onClick={() => void savePort()}
            data-testid="save-config"
          >
            {saving ? t('dashboard.saving') : t('dashboard.save_config')}
          </button>
          {notice && (
            <span className="dash-notice" role="status" data-testid="save-notice">
              {notice}
            </span>
          )}
        </div>
      </Card>
    </div>
  );
}
