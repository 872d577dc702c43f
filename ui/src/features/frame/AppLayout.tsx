import { Suspense, useEffect } from 'react';
import { Outlet, useLocation, useNavigate } from 'react-router-dom';
import { isDeployed } from './frameService';
import { TitleBar } from './TitleBar';
import { ThemeFollower } from './ThemeFollower';

export function AppLayout() {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  useEffect(() => {
    if (pathname !== '/') return;
    let live = true;
    isDeployed().then(
      (yes) => {
        if (yes && live) navigate('/dashboard', { replace: true });
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [pathname, navigate]);
  return (
    <div className="app-layout">
      <ThemeFollower />
      <TitleBar />
      <main className="app-content">
        <Suspense fallback={null}>
          <Outlet />
        </Suspense>
      </main>
    </div>
  );
}
