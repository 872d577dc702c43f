import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { mountApp } from '../../test/mountApp';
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
  mountApp({ route: '/deploy', bridge: b, deploy: atStep3Done, app });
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
});
