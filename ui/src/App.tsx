import { Suspense, useEffect, useState } from 'react';
import { createHashRouter, RouterProvider, useLocation, Outlet } from 'react-router-dom';
import { ErrorBoundary } from './shared/ErrorBoundary';
import { AppLayout } from './features/frame/AppLayout';
import { HomePage } from './features/frame/HomePage';
import { syncTrayMenuTexts, syncWindowTitle } from './features/frame/frameService';
import { DeviceOverlay } from './features/frame/DeviceOverlay';
import { NotFoundPage } from './features/frame/NotFoundPage';
import { RouteError } from './features/frame/RouteError';
import { afterFirstFrame, firstFramePainted } from './shared/firstFrame';
import { lazyPart } from './shared/lazyPart';
import { applyInstallerLanguage } from './features/i18n/applyInstallerLanguage';
import { subscribeLanguage } from './features/i18n/store';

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
// reporters, the update checks and the language, title and tray texts all start once it is out.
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

function Root() {
  const popup = useLocation().pathname === '/popup';
  const started = useFirstFramePainted();
  useEffect(() => {
    if (popup || !started) return;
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
          <GlobalLayer />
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
