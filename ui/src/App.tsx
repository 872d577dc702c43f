import { Suspense, useEffect, useRef, useState } from 'react';
import { createHashRouter, RouterProvider, useLocation, Outlet } from 'react-router-dom';
import { ErrorBoundary } from './shared/ErrorBoundary';
import { AppLayout } from './features/frame/AppLayout';
import { HomePage } from './features/frame/HomePage';
import { loadPlatform, syncTrayMenuTexts, syncWindowTitle } from './features/frame/frameService';
import type { PlatformInfo } from './bridge/types';
import { DeviceOverlay } from './features/frame/DeviceOverlay';
import { NotFoundPage } from './features/frame/NotFoundPage';
import { RouteError } from './features/frame/RouteError';
import { afterFirstFrame, firstFramePainted } from './shared/firstFrame';
import { lazyPart } from './shared/lazyPart';
import { applyInstallerLanguage } from './features/i18n/applyInstallerLanguage';
import { subscribeLanguage } from './features/i18n/store';
import { appActions, deviceStartEnded, useAppStateMachine } from './features/app/appStore';

// Only the home page is in the first script; every other page arrives after the first frame.
const DeploymentWizard = lazyPart(() => import('./features/deploy/DeploymentWizard'), 'DeploymentWizard');
const DashboardPage = lazyPart(() => import('./features/dashboard/DashboardPage'), 'DashboardPage');
const ConfigPage = lazyPart(() => import('./features/configPage/ConfigPage'), 'ConfigPage');
const MonitorPage = lazyPart(() => import('./features/monitor/MonitorPage'), 'MonitorPage');
const HelpPage = lazyPart(() => import('./features/help/HelpPage'), 'HelpPage');
const SettingsPage = lazyPart(() => import('./features/settings/SettingsPage'), 'SettingsPage');
const PopupPage = lazyPart(() => import('./features/popup/PopupPage'), 'PopupPage');
const GlobalLayer = lazyPart(() => import('./features/frame/GlobalLayer'), 'GlobalLayer');
const Toaster = lazyPart(() => import('./shared/Toaster'), 'Toaster');
const UpdateDialogs = lazyPart(() => import('./features/updates/UpdateDialogs'), 'UpdateDialogs');

// Nothing the first frame does not show runs before it: the device start-up, the sign-in, the
// reporters, the update checks and the language, title and tray texts all start once it is out,
// and of those the reporters and the update checks only once the device start-up has ended.
function useFirstFramePainted(): boolean {
  const [painted, setPainted] = useState(firstFramePainted);
  useEffect(() => {
    let live = true;
    if (!painted) void afterFirstFrame().then(() => live && setPainted(true));
    return () => {
      live = false;
    };
  }, [painted]);
  return painted;
}

// True from the moment the device start-up first let the window go, and from then on (a sign-out
// starts it again without taking the global layer away).
function useDeviceStartEnded(): boolean {
  const [ended, setEnded] = useState(false);
  useEffect(() => {
    let live = true;
    void deviceStartEnded().then(() => live && setEnded(true));
    return () => {
      live = false;
    };
  }, []);
  return ended;
}

function Root() {
  const popup = useLocation().pathname === '/popup';
  const started = useFirstFramePainted();
  const state = useAppStateMachine();
  const deviceStarted = useDeviceStartEnded();
  // The device start-up (once per "INIT" state) starts from the first script as soon as the first
  // frame is out, not once the rest of the global layer's script has arrived: the overlay waits for it.
  useEffect(() => {
    if (!popup && started && state === 'INIT') void appActions().initDevice();
  }, [popup, started, state]);
  // The platform shapes the title bar, so it is asked as soon as the first frame is out; the global
  // layer's reporters take the same answer when they start.
  const platform = useRef<Promise<PlatformInfo | null>>(undefined);
  useEffect(() => {
    if (popup || !started) return;
    platform.current ??= loadPlatform();
    void applyInstallerLanguage();
    void syncWindowTitle();
    void syncTrayMenuTexts();
    return subscribeLanguage(() => {
      void syncWindowTitle();
      void syncTrayMenuTexts();
    });
  }, [popup, started]);
  return (
    <>
      <Suspense fallback={null}>
        <Outlet />
      </Suspense>
      {!popup && <DeviceOverlay />}
      {!popup && started && (
        <Suspense fallback={null}>
          {/* The reporters and the sign-in listener wait for the device start-up rather than compete
              with it for the overlay's time. The update dialogs are there at once: their automatic
              checks wait for the device themselves, and the tray's 检查更新 must not be lost when
              it is chosen while the overlay still shows. */}
          {deviceStarted && <GlobalLayer platform={platform.current} />}
          <UpdateDialogs />
          <Toaster />
        </Suspense>
      )}
    </>
  );
}

export const routes = [
  {
    element: <Root />,
    errorElement: <RouteError />,
    children: [
      {
        path: '/',
        element: <AppLayout />,
        errorElement: <RouteError />,
        children: [
          { index: true, element: <HomePage /> },
          { path: 'deploy', element: <DeploymentWizard /> },
          { path: 'dashboard', element: <DashboardPage /> },
          { path: 'config', element: <ConfigPage /> },
          { path: 'monitor', element: <MonitorPage /> },
          { path: 'help', element: <HelpPage /> },
          { path: 'settings', element: <SettingsPage /> },
          { path: '*', element: <NotFoundPage /> },
        ],
      },
      { path: '/popup', element: <PopupPage /> },
    ],
  },
];

export function App() {
  return (
    <ErrorBoundary>
      <RouterProvider router={createHashRouter(routes)} />
    </ErrorBoundary>
  );
}
