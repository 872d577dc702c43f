import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridgeForTests } from '../../bridge/ipc';
import { FakeBridge } from '../../test/fakeBridge';
import { seedStores } from '../../test/mountApp';
import { providerById } from '../provider/providerCatalogue';
import { ProviderWizard } from '../provider/ProviderWizard';
import { mountApp } from '../../test/mountApp';
import { EventReporter } from '../analytics/eventReporter';
import { useAppStore } from '../app/appStore';
import { openConfigStep } from '../deploy/configStep';
import { useDeployStore } from '../deploy/deployStore';
import { wizardBridge } from '../deploy/wizardBridge.fixture';
import { resetPlatformSetup } from './platformSetup';
import { resetTokenStoreForTests } from './tokenStore';

const signedIn = { userToken: 'ut-1', pcid: 'pc-1', memberId: 42, serverDeviceId: 7, isLoggedIn: true };
const atStep3Done = {
  runStatus: 'running' as const,
  currentStep: 3,
  stepStatus: ['success', 'success', 'success', 'pending', 'pending', 'pending'] as ('success' | 'pending')[],
  startedAt: Date.now(),
};

function bridge(configure: () => unknown) {
  let release: () => void = () => undefined;
  const gate = new Promise<void>((r) => (release = r));
  const b = wizardBridge()
    .on('check_port_available', ({ port }) => ({ available: true, suggested_port: port }))
    .on('token_get_balance', () => ({ balance: 500, usedQuota: 0 }))
    .on('token_has_stored_token', () => true)
    .on('token_get_models', () => ({ data: [{ id: 'plat-model', model_ratio: 0.5 }] }))
    .on('platform_auto_configure', async () => {
      await gate;
      return configure();
    });
  return { b, release };
}

async function openStep(b: ReturnType<typeof wizardBridge>, app = signedIn) {
  await mountApp({ route: '/deploy', bridge: b, deploy: atStep3Done, app });
  await act(async () => openConfigStep());
  return screen.getByTestId('config-panel');
}

beforeEach(() => {
  resetPlatformSetup();
  resetTokenStoreForTests();
});

describe('step 4 with the built-in platform', () => {
  it('a signed-in user gets the platform configured without a click; confirm waits for it', async () => {
    const { b, release } = bridge(() => ({ success: true, model_count: 1, default_model: 'plat-model' }));
    const panel = await openStep(b);
    await waitFor(() => expect(b.called('platform_auto_configure')).toHaveLength(1));
    expect(b.called('platform_auto_configure')[0].args).toEqual({
      userToken: 'ut-1',
      pcid: 'pc-1',
      memberId: 42,
      deviceId: 7,
    });
    expect(within(panel).getByTestId('platform-setup').textContent).toContain('正在配置...');
    expect(within(panel).getByTestId('confirm-config')).toHaveProperty('disabled', true);
    await act(async () => release());
    await waitFor(() => expect(within(panel).getByTestId('confirm-config')).toHaveProperty('disabled', false));
    expect((await within(panel).findByTestId('platform-model')).textContent).toBe('plat-model');
    await act(async () => fireEvent.click(within(panel).getByTestId('confirm-config')));
    await waitFor(() => expect(useDeployStore.getState().stepStatus[3]).toBe('success'));
    expect(b.called('platform_auto_configure')).toHaveLength(1);
    expect(b.called('update_gateway_port')).toHaveLength(1);
    // Steps 5 and 6 follow on their own; they must be over before the next test mounts.
    await waitFor(() => expect(useDeployStore.getState().runStatus).toBe('success'));
    // The platform is a chosen provider: the success view offers no model configuration.
    const view = await screen.findByTestId('deploy-success');
    expect(within(view).getByRole('button', { name: '打开控制台' })).toBeTruthy();
    expect(within(view).queryByRole('button', { name: '配置AI模型' })).toBeNull();
  });

  it.each([
    ['{"code":"AUTH_FAILED","message":"x","retryable":false}', '账号验证失败，请重新登录后再试'],
    ['{"code":"BRIDGE_UNAVAILABLE","message":"x","retryable":true}', 'AI 服务暂时无法连接'],
    ['login_required', '登录状态尚未就绪，请点击重试'],
  ])('a failure %s shows its text with a retry and keeps confirm disabled', async (raw, text) => {
    let fail = true;
    const { b, release } = bridge(() => {
      if (fail) throw raw;
      return { success: true, default_model: 'plat-model' };
    });
    release();
    const panel = await openStep(b);
    const error = await within(panel).findByTestId('platform-setup-error');
    expect(error.textContent).toContain(text);
    expect(within(panel).getByTestId('confirm-config')).toHaveProperty('disabled', true);
    fail = false;
    await act(async () => fireEvent.click(within(error).getByRole('button')));
    await waitFor(() => expect(within(panel).getByTestId('confirm-config')).toHaveProperty('disabled', false));
    expect(b.called('platform_auto_configure')).toHaveLength(2);
  });

  it('without a sign-in nothing is configured and the step asks to sign in', async () => {
    const { b } = bridge(() => ({ success: true }));
    const panel = await openStep(b, { ...signedIn, isLoggedIn: false, userToken: '', memberId: 0 });
    expect(within(panel).getByTestId('platform-setup').textContent).toContain('请先登录账号后再配置内置平台');
    expect(b.called('platform_auto_configure')).toHaveLength(0);
    expect(within(panel).getByTestId('confirm-config')).toHaveProperty('disabled', true);
  });

  it.each([
    ['opens', () => undefined, [8], []],
    ['fails', () => Promise.reject('window busy'), [8, 95], ['打开登录窗口失败: window busy']],
  ])('"去登录" goes through the sign-in flow when the window %s', async (_, open, ids, errors) => {
    const { b } = bridge(() => ({ success: true }));
    b.on('open_login_window', open);
    const events: number[] = [];
    vi.spyOn(EventReporter.prototype, 'reportEvent').mockImplementation((id) => void events.push(id));
    const panel = await openStep(b, { ...signedIn, isLoggedIn: false, userToken: '', memberId: 0 });
    // The start-up report is sent once the reporter has read its settings, which under load can be
    // after the page is up; wait for it so only the click's reports are compared.
    await waitFor(() => expect(events).toContain(3));
    events.length = 0;
    await act(async () => fireEvent.click(within(panel).getByRole('button', { name: '去登录' })));
    expect(b.called('open_login_window')).toHaveLength(1);
    expect(events).toEqual(ids);
    const shown = useAppStore.getState().logs.filter((l) => l.level === 'error');
    expect(shown.map((l) => l.message)).toEqual(errors);
  });
});

describe('provider wizard with the built-in platform', () => {
  function mountWizard(health: boolean) {
    const b = new FakeBridge({
      get_config_gateway_port: () => 18790,
      token_check_bridge_health: () => health,
      token_get_balance: () => ({ balance: 500, usedQuota: 0 }),
      token_has_stored_token: () => true,
      token_get_models: () => ({ data: [{ id: 'plat-b' }, { id: 'plat-a' }] }),
      platform_auto_configure: () => ({ success: true, model_count: 2, default_model: 'plat-a' }),
    });
    setBridgeForTests(b);
    seedStores({ app: signedIn });
    const onComplete = vi.fn();
    render(
      <ProviderWizard
        onClose={() => undefined}
        onComplete={onComplete}
        preselectedProvider={providerById('builtin-platform')}
      />,
    );
    return { b, onComplete };
  }

  it('checks the bridge, configures by itself and saves the chosen model', async () => {
    const { b, onComplete } = mountWizard(true);
    await waitFor(() => expect(b.called('platform_auto_configure')).toHaveLength(1));
    fireEvent.click(await screen.findByTestId('platform-model'));
    fireEvent.click(screen.getByRole('option', { name: /plat-b/ }));
    await waitFor(() => expect(screen.getByTestId('platform-model').textContent).toBe('plat-b'));
    // A new set-up writes the choice on save, not on every pick.
    expect(b.called('update_default_model')).toHaveLength(0);
    await act(async () => fireEvent.click(screen.getByTestId('wizard-save')));
    expect(b.called('update_default_model').map((c) => c.args)).toEqual([
      { providerKey: 'builtin-platform', modelId: 'plat-b' },
    ]);
    expect(onComplete.mock.calls[0][0]).toMatchObject({ apiKey: '', modelId: 'plat-b' });
  });

  it('an unavailable bridge shows its text with a retry and configures nothing', async () => {
    const { b } = mountWizard(false);
    const box = await screen.findByTestId('platform-setup-unavailable');
    expect(box.textContent).toContain('内置 AI 平台暂时不可用，请稍后再试。');
    expect(b.called('platform_auto_configure')).toHaveLength(0);
    expect(screen.queryByTestId('wizard-save')).toBeNull();
  });
});
