import { useEffect } from 'react';
import { createHashRouter, RouterProvider, useLocation, Outlet } from 'react-router-dom';
import { ErrorBoundary } from './shared/ErrorBoundary';
import { Toaster } from './shared/Toaster';
import { AppLayout } from './features/frame/AppLayout';
import { GlobalLayer } from './features/frame/GlobalLayer';
import { HomePage } from './features/frame/HomePage';
import { syncTrayMenuTexts, syncWindowTitle } from './features/frame/frameService';
import { DeploymentWizard } from './features/deploy/DeploymentWizard';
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
      {!popup && <Toaster />}
    </>
  );
}

export const routes = [
  {
    element: <Root />,
    children: [
      {
        path: '/',
        element: <AppLayout />,
        children: [
          { index: true, element: <HomePage /> },
          { path: 'deploy', element: <DeploymentWizard /> },
          // These pages come later; their routes exist so a redirect never lands on an error screen.
          ...['dashboard', 'config', 'monitor', 'help', 'settings'].map((path) => ({ path, element: null })),
        ],
      },
      { path: '/popup', element: null },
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
