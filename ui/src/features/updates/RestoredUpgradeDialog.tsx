import { Dialog } from '../../shared/ui';
import { useT } from '../i18n/store';
import { closeRestoredUpgrade, useRestoredUpgradeShown } from './restoredUpgrade';

export function RestoredUpgradeDialog() {
  const t = useT();
  const shown = useRestoredUpgradeShown();
  if (!shown) return null;
  return (
    <Dialog
      open
      onOpenChange={(open) => !open && closeRestoredUpgrade()}
      title={t('cli_upgrade.restored_title')}
      testId="restored-upgrade"
      footer={
        <button type="button" className="primary" onClick={closeRestoredUpgrade}>
          {t('cli_upgrade.restored_ok')}
        </button>
      }
    >
      <p>{t('cli_upgrade.restored_desc')}</p>
    </Dialog>
  );
}
