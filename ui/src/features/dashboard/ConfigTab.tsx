import { errorText } from '../../bridge/errors';
import { toast } from '../../shared/toast';
import { Card } from '../../shared/ui';
import { appActions, useAppStore } from '../app/appStore';
import { useT } from '../i18n/store';
import { dashActions, useDebugMode, useSaveNotice, useSavingConfig } from './dashboardStore';
import { openDirectory } from './dashboardService';
import { PathField } from './PathField';
import { PortInput, usePortText } from './PortInput';
import { savePort } from './gatewayFlows';

export function ConfigTab() {
  const t = useT();
  const installPath = useAppStore((s) => s.deploymentConfig.installPath);
  const workDir = useAppStore((s) => s.deploymentConfig.vostrelkWorkDir);
  const portField = usePortText();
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
        <PortInput id="cfg-port" label={t('dashboard.gateway_port')} testId="port-input" field={portField} />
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
            disabled={saving || portField.invalid}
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
