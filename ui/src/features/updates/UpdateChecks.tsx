import { useEffect } from 'react';
import { hasFeature } from '../../shared/brand';
import { useAppStateMachine } from '../app/appStore';
import { cliUpgradeActions } from './cliUpgradeStore';
import { selfUpdateActions } from './selfUpdateStore';
import { updatesApi } from './updatesApi';

// Starts the automatic checks once the device is ready and answers the tray's update item.
export function UpdateChecks() {
  const state = useAppStateMachine();
  useEffect(() => {
    if (state === 'INIT') return;
    if (hasFeature('vinfoUpdate')) void selfUpdateActions().checkForUpdate(false);
    void cliUpgradeActions().checkForUpdate();
  }, [state]);
  useEffect(() => {
    if (!hasFeature('vinfoUpdate')) return;
    let undo: (() => void) | undefined;
    let gone = false;
    updatesApi
      .onTrayCheckUpdate(() => void selfUpdateActions().checkForUpdate(true))
      .then(
        (u) => (gone ? u() : (undo = u)),
        () => undefined,
      );
    return () => {
      gone = true;
      undo?.();
    };
  }, []);
  return null;
}
