import './deploy.css';
import { useNavigate } from 'react-router-dom';
import { useVostrelkConfig } from '../app/appStore';
import { useT } from '../i18n/store';
import { useGateway } from './deployStore';

export function SuccessView() {
  const t = useT();
  const navigate = useNavigate();
  const config = useVostrelkConfig();
  const gateway = useGateway();
  return (
    <div className="panel success" data-testid="deploy-success">
      <div className="green-check">✓</div>
      <h3>{t('deploy.success_title')}</h3>
      <p>{t('deploy.success_gateway_addr', { addr: `http://127.0.0.1:${config.gatewayPort}/` })}</p>
      <p>{t('deploy.success_workspace', { path: config.workspacePath })}</p>
      {gateway.running && <p>{t('deploy.success_gateway_running')}</p>}
      <button type="button" className="primary" onClick={() => navigate('/dashboard')}>
        {t('deploy.success_open_console')}
      </button>
      {config.authChoice === 'skip' && (
        <button type="button" onClick={() => navigate('/dashboard')}>
          {t('deploy.success_configure_ai')}
        </button>
      )}
    </div>
  );
}
