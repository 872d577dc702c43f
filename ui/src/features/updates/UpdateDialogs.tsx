import { CliUpgradeDialog } from './CliUpgradeDialog';
import { RestoredUpgradeDialog } from './RestoredUpgradeDialog';
import { SelfUpdateDialog } from './SelfUpdateDialog';
import { UpdateChecks } from './UpdateChecks';

// Mounted once in the root layout: the start-up checks and both update dialogs.
export function UpdateDialogs() {
  return (
    <>
      <UpdateChecks />
      <SelfUpdateDialog />
      <CliUpgradeDialog />
      <RestoredUpgradeDialog />
    </>
  );
}
