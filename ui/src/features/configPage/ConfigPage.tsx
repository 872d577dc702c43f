import { useEffect, useRef, useState } from 'react';
import { PageHeader } from '../../shared/ui/PageHeader';
import { Card } from '../../shared/ui';
import { useAppStore } from '../app/appStore';
import { PathField } from '../dashboard/PathField';
import { PortInput, usePortText } from '../dashboard/PortInput';
import { useT } from '../i18n/store';
import { loadConfigPage, openFolder, resetConfig, saveConfig } from './configPageService';
import './configPage.css';

const NOTICE_MS = 3000;

function FreeField({ id, label, placeholder }: { id: string; label: string; placeholder: string }) {
  return (
    <div className="dash-field">
      <label htmlFor={id}>{label}</label>
      <input id={id} placeholder={placeholder} />
    </div>
  );
}

export function ConfigPage() {
  const t = useT();
  const installPath = useAppStore((s) => s.deploymentConfig.installPath);
  const workDir = useAppStore((s) => s.deploymentConfig.vostrelkWorkDir);
  const portField = usePortText();
  const [notice, setNotice] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);

  useEffect(() => {
    void loadConfigPage();
    return () => clearTimeout(timer.current);
  }, []);

  const folder = {
    button: t('common.open_directory'),
    title: t('config.open_in_explorer'),
    onOpen: (path: string) => void openFolder(path),
  };
  const show = (text: string | null) => {
    setNotice(text);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setNotice(null), NOTICE_MS);
  };

  return (
    <div className="page" data-testid="config-page">
      <PageHeader back={t('common.back_home')} title={t('config.title')} subtitle={t('config.subtitle')} />
      <Card title={t('config.section_basic')}>
        <PathField id="cp-install" label={t('config.install_path')} path={installPath} {...folder} />
        <PathField id="cp-workdir" label={t('config.work_directory')} path={workDir} {...folder} />
        <PortInput id="cp-port" label={t('config.service_port')} testId="cp-port" field={portField} />
      </Card>
      <Card title={t('config.section_database')}>
        <FreeField id="cp-db" label={t('config.db_address')} placeholder="localhost:5432" />
        <FreeField id="cp-dbname" label={t('config.db_name')} placeholder="vostrelk_db" />
      </Card>
      <Card title={t('config.network_config')}>
        <FreeField id="cp-api" label={t('config.api_address')} placeholder="https://api.example.com/v1" />
      </Card>
      <div className="cfgp-actions">
        {notice && (
          <span className="cfgp-notice" role="status">
            {notice}
          </span>
        )}
        <button type="button" onClick={() => void resetConfig().then(show)}>
          {t('config.reset_default')}
        </button>
        <button type="button" className="cta" disabled={portField.invalid} onClick={() => void saveConfig().then(show)}>
          {t('config.save_config')}
        </button>
      </div>
    </div>
  );
}
