import { useEffect } from 'react';
import { createHashRouter, RouterProvider, useLocation, Outlet } from 'react-router-dom';
import { ErrorBoundary } from './shared/ErrorBoundary';
import { Toaster } from './shared/Toaster';
import { AppLayout } from './features/frame/AppLayout';
import { GlobalLayer } from './features/frame/GlobalLayer';
import { HomePage } from './features/frame/HomePage';
import { syncTrayMenuTexts, syncWindowTitle } from './features/frame/frameService';
import { DeploymentWizard } from './features/deploy/DeploymentWizard';
import { DashboardPage } from './features/dashboard/DashboardPage';
import { ConfigPage } from './features/configPage/ConfigPage';
import { MonitorPage } from './features/monitor/MonitorPage';
import { HelpPage } from './features/help/HelpPage';
import { SettingsPage } from './features/settings/SettingsPage';
import { PopupPage } from './features/popup/PopupPage';
import { NotFoundPage } from './features/frame/NotFoundPage';
import { RouteError } from './features/frame/RouteError';
import { UpdateDialogs } from './features/updates/UpdateDialogs';
import { applyInstallerLanguage } from './features/i18n/applyInstallerLanguage';
import { subscribeLanguage } from './features/i18n/store';

function Root() {
  const popup = useLocation().pathname === '/popup';
  useEffect(() => {
    if (popup) return;
    void applyInstallerLanguage();
    void syncWindowTitle();
    void syncTrayMenuTexts();
    return subscribeLanguage(() => {
      void syncWindowTitle();
      void syncTrayMenuTexts();
    });
  }, [popup]);
  return (
    <>
      <Outlet />
      {!popup && <GlobalLayer />}
      {!popup && <UpdateDialogs />}
      {!popup && <Toaster />}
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
