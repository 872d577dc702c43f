import { PopupLauncher } from '../popup/PopupLauncher';
import { CliUpgradeDialog } from './CliUpgradeDialog';
import { SelfUpdateDialog } from './SelfUpdateDialog';
import { UpdateChecks } from './UpdateChecks';

// Mounted once in the root layout: the update checks, both update dialogs and the popup's launcher.
export function UpdateDialogs() {
  return (
    <>
      <UpdateChecks />
      <PopupLauncher />
      <SelfUpdateDialog />
      <CliUpgradeDialog />
    </>
  );
}
