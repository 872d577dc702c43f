import { useEffect } from 'react';
import type { PlatformInfo } from '../../bridge/types';
import { AboutDialog } from './AboutDialog';
import { CustomerServiceDialog } from './CustomerServiceDialog';
import { SignInNotice } from './SignInNotice';
import { listenLoginSuccess, loadPlatform, startReporters, stopAllReporters } from './frameService';

// Application-wide listeners and dialogs of the main window (the device start-up itself starts
// from the first script, App.tsx).
export function GlobalLayer({ platform }: { platform?: Promise<PlatformInfo | null> }) {
  useEffect(() => {
    void startReporters(platform ?? loadPlatform());
    return stopAllReporters;
    // The reporters start once per mount, with the platform asked when the window opened.
    // eslint-disable-next-line react-hooks/exhaustive-deps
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
      <SignInNotice />
      <AboutDialog />
      <CustomerServiceDialog />
    </>
  );
}
