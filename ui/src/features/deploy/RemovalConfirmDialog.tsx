import { Dialog } from '../../shared/ui';
import { useT } from '../i18n/store';
import { confirmRemoval, keepDeployment } from './deployService';
import { useRemovalConfirm } from './deployStore';

// What a redeploy removes; keeping it is the default (focused, Escape, a click outside).
const REMOVED = [
  'deploy.redeploy_confirm_config',
  'deploy.redeploy_confirm_channels',
  'deploy.redeploy_confirm_workspace',
  'deploy.redeploy_confirm_tool',
];

export function RemovalConfirmDialog() {
  const t = useT();
  const open = useRemovalConfirm();
  return (
    <Dialog
      open={open}
      onOpenChange={(o) => !o && keepDeployment()}
      title={t('deploy.redeploy_confirm_title')}
      description={t('deploy.redeploy_confirm_desc')}
      testId="redeploy-confirm"
      footer={
        <>
          <button type="button" autoFocus onClick={keepDeployment}>
            {t('common.cancel')}
          </button>
          <button type="button" className="danger" onClick={() => void confirmRemoval()}>
            {t('deploy.redeploy_confirm_ok')}
          </button>
        </>
      }
    >
      <ul className="removal-list">
        {REMOVED.map((k) => (
          <li key={k}>{t(k)}</li>
        ))}
      </ul>
    </Dialog>
  );
}
