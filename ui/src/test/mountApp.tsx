import { act, cleanup, render } from '@testing-library/react';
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
import { afterFirstFrame } from '../shared/firstFrame';
import { loadAllParts } from '../shared/lazyPart';
import { FakeBridge } from './fakeBridge';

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

// A registered device unless the test says otherwise, so the start-up of the frame settles at once,
// and the start-up's other checks answered as on a machine with nothing to update or read.
export const TEST_PCID = '0123456789ABCDEF0123456789ABCDEF';
const startupDefaults: Record<string, () => unknown> = {
  generate_pcid: () => TEST_PCID,
  get_client_device_id: () => ({ device_id: 1, member_id: 0, user_token: 'device-token', login_way: 8 }),
  check_cli_update: () => ({ has_update: false, components: [], total_download_size: 0 }),
  // What a signed-in frame reads at once.
  token_get_balance: () => ({ balance: 100, usedQuota: 0 }),
};
function withDeviceDefaults(b: FakeBridge): FakeBridge {
  for (const [cmd, answer] of Object.entries(startupDefaults)) if (!b.has(cmd)) b.on(cmd, answer);
  return b;
}

// Taken before any test can fake the timers: the settling below waits on the real clock's turns.
const realTimeout = globalThis.setTimeout;
const turn = () => new Promise<void>((r) => realTimeout(r, 0));

// The frame's start-up (device, reporters, update checks) goes on after a test that asserts at
// once; it is let run to its end, with the test's bridge still there, before the page goes away.
// Its end: the first frame is out, the parts it mounts have arrived, and a turn of the event loop
// (with React's work flushed by act) made no new call and answered none. A reply the test holds
// back is the test's to give; the start-up waiting on it is at its end for now.
async function settle(bridge: FakeBridge): Promise<void> {
  await act(async () => {
    await afterFirstFrame();
    await loadAllParts();
  });
  for (let seen = ''; seen !== bridge.progress();) {
    seen = bridge.progress();
    await act(turn);
  }
}

let mounted: FakeBridge | undefined;

// Resolves once the frame's start-up has settled, as a user who waited a moment would see it.
export async function mountApp(o: MountOptions = {}) {
  const bridge = withDeviceDefaults(o.bridge ?? new FakeBridge());
  mounted = bridge;
  setBridgeForTests(bridge);
  seedStores(o);
  const router = createMemoryRouter(routes, { initialEntries: [o.route ?? '/'] });
  const view = render(<RouterProvider router={router} />);
  await settle(bridge);
  return { ...view, bridge, router };
}

afterEach(async () => {
  if (mounted) await settle(mounted);
  mounted = undefined;
  cleanup();
  setBridgeForTests(undefined);
  localStorage.clear();
});
