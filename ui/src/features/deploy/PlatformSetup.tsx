// The built-in platform's part of step 4: sign-in, automatic set-up and its model choice.
import { PlatformSetupView } from '../token/PlatformSetupView';
import { usePlatformDone } from '../token/platformSetup';

export function PlatformSetup() {
  return <PlatformSetupView source="deploy_wizard" tag="DeploymentWizard" />;
}

// Whether the platform's set-up has succeeded, which is what its confirm waits for.
export const usePlatformReady = usePlatformDone;
