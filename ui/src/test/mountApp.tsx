import { cleanup, render } from '@testing-library/react';
import { createMemoryRouter, RouterProvider } from 'react-router-dom';
import { afterEach } from 'vitest';
import { routes } from '../App';
import { setBridgeForTests } from '../bridge/ipc';
import { type AppData, initialAppData, useAppStore } from '../features/app/appStore';
import { type DeployData, initialDeployData, useDeployStore } from '../features/deploy/deployStore';
import { useDeployingStore } from '../features/frame/deployingStore';
import { resetI18n } from '../features/i18n/store';
import { resetToasts } from '../shared/toast';
import { resetAnalyticsForTests } from '../features/analytics/analytics';
import { resetSignInForTests } from '../features/app/signInFlow';
import { resetFrameDialogs } from '../features/frame/dialogsStore';
import { FakeBridge } from './fakeBridge';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface MountOptions {
  route?: string;
  bridge?: FakeBridge;
  app?: Partial<AppData>;
  deploy?: Partial<DeployData>;
}

// Every store starts from its initial state plus what the test seeds.
export function seedStores(o: MountOptions = {}) {
  // A test that seeds a signed-in identity starts from a ready device, so the start-up does not redo it.
  const ready = o.app?.isLoggedIn ? { appStateMachine: 'DEVICE_READY' as const } : {};
  useAppStore.setState({ ...initialAppData(), ...ready, ...o.app });
  useDeployStore.setState({ ...initialDeployData(), ...o.deploy });
  useDeployingStore.setState({ deploying: false });
  resetI18n();
  resetToasts();
  resetSignInForTests();
  resetAnalyticsForTests();
  resetFrameDialogs();
}

// A registered device unless the test says otherwise, so the start-up of the frame settles at once.
export const TEST_PCID = '0123456789ABCDEF0123456789ABCDEF';
function withDeviceDefaults(b: FakeBridge): FakeBridge {
  if (!b.has('generate_pcid')) b.on('generate_pcid', () => TEST_PCID);
  if (!b.has('get_client_device_id'))
    b.on('get_client_device_id', () => ({ device_id: 1, member_id: 0, user_token: 'device-token', login_way: 8 }));
  return b;
}

export function mountApp(o: MountOptions = {}) {
  const bridge = withDeviceDefaults(o.bridge ?? new FakeBridge());
  setBridgeForTests(bridge);
  seedStores(o);
  const router = createMemoryRouter(routes, { initialEntries: [o.route ?? '/'] });
  const view = render(<RouterProvider router={router} />);
  return { ...view, bridge, router };
}

afterEach(() => {
  cleanup();
  setBridgeForTests(undefined);
  localStorage.clear();
});
