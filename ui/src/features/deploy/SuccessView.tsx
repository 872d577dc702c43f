import './deploy.css';
import { useNavigate } from 'react-router-dom';
import { describeHolder } from '../../shared/format';
import { useVostrelkConfig } from '../app/appStore';
import { useT } from '../i18n/store';
import { useGateway } from './deployStore';

export function SuccessView() {
  const t = useT();
  const navigate = useNavigate();
  const config = useVostrelkConfig();
  const gateway = useGateway();
  // The tool is in place either way; a gateway that never came up is not a finished deployment.
  const notStarted = gateway.checked === true && !gateway.running;
  return (
    <div className="panel success" data-testid="deploy-success" data-gateway={notStarted ? 'not-started' : undefined}>
      {notStarted ? <div className="warn-mark">!</div> : <div className="green-check">✓</div>}
      <h3>{t(notStarted ? 'deploy.success_gateway_failed_title' : 'deploy.success_title')}</h3>
      <p>{t('deploy.success_gateway_addr', { addr: `http://127.0.0.1:${config.gatewayPort}/` })}</p>
      <p>{t('deploy.success_workspace', { path: config.workspacePath })}</p>
      {gateway.running && <p>{t('deploy.success_gateway_running')}</p>}
      {notStarted && gateway.takenBy && (
        <p className="success-problem" data-testid="success-port-taken">
          {t('deploy.success_gateway_port_taken', {
            port: config.gatewayPort,
            holder: describeHolder(gateway.takenBy),
          })}
        </p>
      )}
      {notStarted && !gateway.takenBy && (
        <p className="success-problem" data-testid="success-start-hint">
          {t('deploy.success_gateway_failed_hint')}
        </p>
      )}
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
