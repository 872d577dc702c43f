import { useEffect } from 'react';
import { useNavigate } from 'react-router-dom';
import { hasFeature } from '../../shared/brand';
import { appActions, useAppStateMachine } from '../app/appStore';
import { checkAndShowPopup, type PopupRouteHandlers } from '../popup/popupService';
import { cliUpgradeActions } from './cliUpgradeStore';
import { selfUpdateActions } from './selfUpdateStore';
import { tellRestoredUpgrade } from './restoredUpgrade';
import { updatesApi } from './updatesApi';

// What a ready device starts: both automatic update checks and the popup decision.
function startChecks(routes: PopupRouteHandlers) {
  if (hasFeature('vinfoUpdate')) void selfUpdateActions().checkForUpdate(false);
  void cliUpgradeActions().checkForUpdate();
  void checkAndShowPopup(routes);
}

// Renders nothing: starts the checks once the device is ready and answers the tray's update item.
export function UpdateChecks() {
  const state = useAppStateMachine();
  const navigate = useNavigate();
  useEffect(() => {
    const routes: PopupRouteHandlers = {
      navigate: (path) => navigate(path),
      openLogin: () => void appActions().openLoginPage(),
    };
    if (state !== 'INIT') startChecks(routes);
  }, [state, navigate]);
  useEffect(() => void tellRestoredUpgrade(), []);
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
