import { useEffect } from 'react';
import { useAppActions, useAppStateMachine } from '../app/appStore';
import { AboutDialog } from './AboutDialog';
import { CustomerServiceDialog } from './CustomerServiceDialog';
import { DeviceOverlay } from './DeviceOverlay';
import { SignInNotice } from './SignInNotice';
import { listenLoginSuccess, loadPlatform, startReporters, stopAllReporters } from './frameService';

// Application-wide listeners and dialogs of the main window.
export function GlobalLayer() {
  const state = useAppStateMachine();
  const { initDevice } = useAppActions();

  useEffect(() => {
    if (state === 'INIT') void initDevice();
  }, [state, initDevice]);

  useEffect(() => {
    void startReporters(loadPlatform());
    return stopAllReporters;
  }, []);

  useEffect(() => {
    let undo: (() => void) | undefined;
    let live = true;
    listenLoginSuccess().then(
      (u) => (live ? (undo = u) : u()),
      (e) => console.error('[GlobalLayer] login-success listen failed:', e),
    );
    return () => {
      live = false;
      undo?.();
    };
  }, []);

  return (
    <>
      <DeviceOverlay />
      <SignInNotice />
      <AboutDialog />
      <CustomerServiceDialog />
    </>
  );
}
