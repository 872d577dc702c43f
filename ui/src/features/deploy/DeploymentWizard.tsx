import { useEffect } from 'react';
import { useNavigate } from 'react-router-dom';
import { ProgressBar } from '../../shared/ui';
import { useT } from '../i18n/store';
import { CleanupPanel } from './CleanupPanel';
import { useDeployingActions } from '../frame/deployingStore';
import {
  cancelDeploy,
  continueAfterEnvironment,
  leavePage,
  openPage,
  recheckNetwork,
  requestDeploy,
  subscribeDeployEvents,
} from './deployService';
import {
  useStatusText,
  useCurrentStep,
  useOverall,
  useRunStatus,
  useNpmProgress,
  useOffline,
  useWaitingForUser,
} from './deployStore';
import { ConfigPanel } from './ConfigPanel';
import { DownloadPanel } from './DownloadPanel';
import { HealthPanel } from './HealthPanel';
import { SuccessView } from './SuccessView';
import { EnvCheckPanel } from './EnvCheckPanel';
import { InstallPanel } from './InstallPanel';
import { FailureDialog } from './FailureDialog';
import { InstallPathForm } from './InstallPathForm';
import { RemovalConfirmDialog } from './RemovalConfirmDialog';
import { StepRow } from './StepRow';

export function DeploymentWizard() {
  const t = useT();
  const navigate = useNavigate();
  const { setDeploying } = useDeployingActions();
  const run = useRunStatus();
  const step = useCurrentStep();
  const waiting = useWaitingForUser();
  const offline = useOffline();
  const overall = useOverall();
  const npm = useNpmProgress();
  const statusText = useStatusText();

  useEffect(() => {
    setDeploying(true);
    void openPage();
    const undo = subscribeDeployEvents();
    return () => {
      undo();
      leavePage();
      setDeploying(false);
    };
  }, [setDeploying]);

  const home = () => navigate('/');
  const npmRunning = npm && npm.stage !== 'done' && npm.stage !== 'failed' && npm.stage !== 'cancelled';
  return (
    <section className="deploy" data-testid="deploy-wizard">
      <button type="button" className="link" onClick={home}>
        {t('deploy.nav_back_home')}
      </button>
      <StepRow />
      {run !== 'idle' && !npmRunning && (
        <ProgressBar testId="overall-bar" label={t('deploy.progress_overall')} value={overall} />
      )}
      <CleanupPanel />
      {run === 'idle' && <InstallPathForm />}
      {run !== 'idle' && step === 1 && <EnvCheckPanel />}
      {run !== 'idle' && step === 2 && <DownloadPanel />}
      {run !== 'idle' && step === 3 && <InstallPanel />}
      {run === 'running' && step === 4 && <ConfigPanel />}
      {run === 'running' && step === 5 && <HealthPanel />}
      {run === 'running' && step === 6 && <h3>{t(statusText)}</h3>}
      {run === 'success' && <SuccessView />}
      <div className="deploy-actions">
        {run === 'idle' && (
          <button type="button" className="primary" onClick={() => void requestDeploy()}>
            {t('deploy.action_start')}
          </button>
        )}
        {run === 'running' && step <= 3 && (
          <button type="button" disabled={step === 3} onClick={() => cancelDeploy(home)}>
            {t('deploy.action_cancel')}
          </button>
        )}
        {run === 'running' && waiting && (
          <button type="button" className="primary" onClick={() => void continueAfterEnvironment()}>
            {t('deploy.action_next_download')}
          </button>
        )}
        {run === 'running' && offline && (
          <button type="button" className="primary" onClick={() => void recheckNetwork()}>
            {t('deploy.action_retry_network')}
          </button>
        )}
      </div>
      {run === 'failed' && <FailureDialog />}
      <RemovalConfirmDialog />
    </section>
  );
}
