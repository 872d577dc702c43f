import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, test } from 'vitest';
import { mountApp } from '../../test/mountApp';
import { expectOnlyBehindDetails } from '../../test/peerDetail';
import { StorageKeys } from '../../shared/storage';
import { useAppStore } from '../app/appStore';
import { providerById } from '../provider/providerCatalogue';
import { initialConfig } from './configState';
import { canSkip, confirmDisabled, needsSecurityConfirm, portFromInput, showsKeyField } from './configRules';
import { openConfigStep } from './configStep';
import { useDeployStore } from './deployStore';
import { wizardBridge } from './wizardBridge.fixture';
import { sortedProviders } from '../provider/providerCatalogue';

const method = (id: string, choice: string) => providerById(id)!.authMethods.find((m) => m.choiceId === choice)!;

describe('step 4 rules', () => {
  it.each([
    ['18790', 18790],
    ['1', 1],
    ['65535', 65535],
    ['0', null],
    ['', null],
    ['abc', null],
    ['-5', null],
    ['65536', null],
    ['99999', null],
    ['1.5', null],
    ['1e3', null],
  ])('port %j is read as %s', (text, port) => {
    expect(portFromInput(text)).toBe(port);
  });

  it.each([
    ['deepseek', 'deepseek-api-key', true],
    ['minimax', 'minimax-cn-api', true],
    ['minimax', 'minimax-cn-oauth', false],
    ['anthropic', 'anthropic-cli', false],
    ['ollama', 'ollama', false],
    ['vllm', 'vllm', true],
    ['github-copilot', 'github-copilot', false],
    ['builtin-platform', 'platform-auto', false],
  ])('%s %s shows the key field: %s', (id, choice, shown) => {
    expect(showsKeyField(method(id, choice))).toBe(shown);
  });

  it('offers the skip only without the built-in platform', () => {
    expect(canSkip(sortedProviders())).toBe(false);
    expect(canSkip(sortedProviders().filter((p) => p.id !== 'builtin-platform'))).toBe(true);
  });

  it.each([
    ['no provider', null, null, {}, false, true],
    ['platform not set up', 'builtin-platform', 'platform-auto', {}, false, true],
    ['platform set up', 'builtin-platform', 'platform-auto', {}, true, false],
    ['several methods, none chosen', 'qwen', null, {}, false, true],
    ['blank key', 'deepseek', 'deepseek-api-key', { apiKey: '  ' }, false, true],
    ['key given', 'deepseek', 'deepseek-api-key', { apiKey: 'sk-1' }, false, false],
    ['self-hosted without key', 'ollama', 'ollama', {}, false, false],
    [
      'direct, model blank',
      'microsoft-foundry',
      'microsoft-foundry-apikey',
      { extra: { endpoint: 'https://a' } },
      false,
      true,
    ],
    ['busy', 'deepseek', 'deepseek-api-key', { apiKey: 'k', busy: true }, false, true],
  ])('confirm with %s disabled: %s', (_n, id, choice, config, platformReady, disabled) => {
    const provider = id ? providerById(id)! : null;
    expect(
      confirmDisabled({
        provider,
        method: id && choice ? method(id, choice) : null,
        config: { ...initialConfig(), ...config },
        platformReady,
      }),
    ).toBe(disabled);
  });
});

const atStep3Done = {
  runStatus: 'running' as const,
  currentStep: 3,
  stepStatus: ['success', 'success', 'success', 'pending', 'pending', 'pending'] as ('success' | 'pending')[],
  startedAt: Date.now(),
};

async function openStep(b: ReturnType<typeof wizardBridge>) {
  await mountApp({ route: '/deploy', bridge: b, deploy: atStep3Done });
  await act(async () => openConfigStep());
  return screen.getByTestId('config-panel');
}

async function pick(panel: HTMLElement, id: string) {
  fireEvent.click(within(panel).getByTestId('provider-select').querySelector('button')!);
  fireEvent.change(screen.getByTestId('provider-search'), { target: { value: id } });
  fireEvent.click(await screen.findByTestId(`provider-${id}`));
}

// Steps 5 and 6 follow on their own; a test waits for them so they never run into the next one.
const finished = () => waitFor(() => expect(useDeployStore.getState().runStatus).toBe('success'));

describe('step 4', () => {
  test('opens on the configured port, moves off a taken one and preselects the built-in platform', async () => {
    const b = wizardBridge()
      .on('get_config_gateway_port', () => 18789)
      .on('check_port_available', ({ port }) => ({
        available: port !== 18789,
        suggested_port: port === 18789 ? 18790 : port,
      }));
    const panel = await openStep(b);
    expect(b.called('check_port_available')[0].args).toEqual({ port: 18789 });
    expect(useAppStore.getState().vostrelkConfig.gatewayPort).toBe(18790);
    expect(within(panel).getByTestId('port-status').textContent).toBe('⚠️ 已切换 18790');
    expect(useDeployStore.getState().config.providerId).toBe('builtin-platform');
    expect(within(panel).getByTestId('confirm-config')).toHaveProperty('disabled', true);

    fireEvent.change(within(panel).getByTestId('gateway-port'), { target: { value: '18789' } });
    await waitFor(() => expect(b.called('check_port_available').at(-1)?.args).toEqual({ port: 18789 }));
  });

  test.each(['99999', '0', '-5', '65536', ''])(
    'a field holding %j is no port: it says what a port is, switches nothing and checks nothing',
    async (text) => {
      const b = wizardBridge().on('check_port_available', ({ port }) => ({ available: true, suggested_port: port }));
      const panel = await openStep(b);
      await waitFor(() => expect(within(panel).getByTestId('port-status').textContent).toBe('✅ 端口 18789 可用'));
      const checks = b.called('check_port_available').length;
      fireEvent.change(within(panel).getByTestId('gateway-port'), { target: { value: text } });
      await waitFor(() =>
        expect(within(panel).getByTestId('port-status').textContent).toBe('端口需为 1 到 65535 之间的数字'),
      );
      expect(within(panel).getByTestId('port-status').textContent).not.toContain('已切换');
      expect(b.called('check_port_available')).toHaveLength(checks);
      expect(useAppStore.getState().vostrelkConfig.gatewayPort).toBe(18789);
      expect((within(panel).getByTestId('gateway-port') as HTMLInputElement).value).toBe(text);
      expect(within(panel).getByTestId('confirm-config')).toHaveProperty('disabled', true);
    },
  );

  test.each([
    [
      'HTTP 401: {"error":{"message":"Incorrect API key provided"}}',
      '401: API Key 无效或已过期',
      '{"error":{"message":"Incorrect API key provided"}}',
    ],
    ['HTTP 418: teapot', '418: 请求失败', 'teapot'],
    [
      'NETWORK: Operation timed out after 30001 milliseconds with 0 bytes received',
      '网络请求失败，请检查网络连接或代理设置',
      'Operation timed out after 30001 milliseconds with 0 bytes received',
    ],
  ])('a refused key (%s) shows its text, writes nothing and keeps the form', async (error, text, detail) => {
    const b = wizardBridge()
      .on('check_port_available', ({ port }) => ({ available: true, suggested_port: port }))
      .on('verify_api_key', () => {
        throw error;
      });
    const panel = await openStep(b);
    await pick(panel, 'deepseek');
    fireEvent.change(within(panel).getByTestId('api-key'), { target: { value: 'sk-wrong' } });
    await act(async () => fireEvent.click(within(panel).getByTestId('confirm-config')));
    const alert = await within(panel).findByTestId('config-error');
    expect(alert.textContent).toContain(text);
    expectOnlyBehindDetails(alert, 'config-error-detail', detail);
    expect(b.called('verify_api_key')[0].args).toEqual({
      baseUrl: 'https://api.deepseek.com',
      apiKey: 'sk-wrong',
      modelId: '',
    });
    expect(b.called('run_onboard')).toHaveLength(0);
    expect(b.called('update_gateway_port')).toHaveLength(0);
    expect((within(panel).getByTestId('api-key') as HTMLInputElement).value).toBe('sk-wrong');
    expect(useDeployStore.getState().stepStatus[3]).toBe('running');
  });

  test('a good key onboards, sets the catalogue default model and goes on with the chosen port', async () => {
    const b = wizardBridge().on('check_port_available', ({ port }) => ({ available: true, suggested_port: port }));
    const panel = await openStep(b);
    await pick(panel, 'chutes');
    fireEvent.click(within(panel).getByTestId('auth-select').querySelector('button')!);
    fireEvent.click(screen.getByTestId('auth-chutes-api-key'));
    fireEvent.change(within(panel).getByTestId('api-key'), { target: { value: 'cpk-good' } });
    await act(async () => fireEvent.click(within(panel).getByTestId('confirm-config')));
    await waitFor(() => expect(b.called('update_gateway_port')).toHaveLength(1));
    expect(b.called('run_onboard')[0].args).toEqual({
      authChoice: 'chutes-api-key',
      apiKey: 'cpk-good',
      baseUrl: 'https://llm.chutes.ai/v1',
      modelId: null,
      compatibility: 'openai',
      port: 18789,
      installDaemon: true,
      vostrelkBin: null,
      cliFlag: '--chutes-api-key',
    });
    expect(b.called('update_default_model')[0].args).toEqual({ providerKey: 'chutes', modelId: 'zai-org/GLM-4.7-TEE' });
    expect(b.called('plugin:autostart.enable')).toHaveLength(1);
    expect(useDeployStore.getState().stepStatus[3]).toBe('success');
    expect(useDeployStore.getState().overall).toBeGreaterThanOrEqual(66.67);
    await finished();
  });

  // The deployment goes on either way (the tool can be configured later), but a step whose
  // writing failed is not ticked: it shows that it failed and the log says what was not written.
  test.each([
    ['the onboarding fails', 'run_onboard', 'onboard exited with 1', 'onboard 配置跳过: onboard exited with 1', false],
    [
      'the port cannot be written',
      'update_gateway_port',
      'config is a directory',
      '端口 18789 未能写入配置，网关仍使用原端口：config is a directory',
      true,
    ],
  ])('when %s the step is marked failed and the deployment goes on', async (_n, command, error, line, written) => {
    const b = wizardBridge()
      .on('check_port_available', ({ port }) => ({ available: true, suggested_port: port }))
      .on(command as 'run_onboard', () => {
        throw error;
      });
    const panel = await openStep(b);
    await pick(panel, 'ollama');
    await act(async () => fireEvent.click(within(panel).getByTestId('confirm-config')));
    await waitFor(() => expect(useDeployStore.getState().stepStatus[3]).toBe('failed'));
    expect(b.called('verify_api_key')).toHaveLength(0);
    expect(b.called('run_onboard')[0].args).toMatchObject({
      authChoice: 'ollama',
      apiKey: null,
      baseUrl: 'http://localhost:11434/v1',
    });
    const logs = useAppStore.getState().logs;
    expect(logs).toContainEqual(expect.objectContaining({ level: 'warning', message: line }));
    // Only what was written is told as done.
    expect(logs.map((l) => l.message).includes('AI 模型配置完成')).toBe(written);
    await finished();
    expect(useDeployStore.getState().stepStatus[3]).toBe('failed');
  });
});

describe('security notice before the configuration is written', () => {
  test.each([
    ['windows', true, true],
    ['windows', false, false],
    ['windows', undefined, false],
    ['windows', 'true', false],
    ['macos', true, false],
    [undefined, true, false],
  ])('on %s with showSecurityWarning %s: %s', (os, flag, shown) => {
    expect(needsSecurityConfirm(os, flag)).toBe(shown);
  });

  test('on Windows the confirm waits for the notice: cancel writes nothing, accepting goes on', async () => {
    localStorage.setItem(
      StorageKeys.remoteConfigCache,
      JSON.stringify({ data: { deploy: { showSecurityWarning: true } }, fetchedAt: Date.now() }),
    );
    const b = wizardBridge()
      .on('detect_platform', () => ({ os: 'windows', arch: 'x64', os_version: '11' }))
      .on('check_port_available', ({ port }) => ({ available: true, suggested_port: port }));
    const panel = await openStep(b);
    await waitFor(() => expect(useAppStore.getState().platform?.os).toBe('windows'));
    await pick(panel, 'ollama');
    fireEvent.click(within(panel).getByTestId('confirm-config'));
    const notice = await screen.findByTestId('security-confirm');
    expect(notice.textContent).toContain('安全提示');
    expect(notice.textContent).toContain('Vostrelk 将在本机运行 AI 助理并访问您授权的文件，请确认继续。');
    fireEvent.click(within(notice).getByRole('button', { name: '取消' }));
    await waitFor(() => expect(screen.queryByTestId('security-confirm')).toBeNull());
    expect(b.called('run_onboard')).toHaveLength(0);
    fireEvent.click(within(panel).getByTestId('confirm-config'));
    const confirm = within(await screen.findByTestId('security-confirm')).getByRole('button', {
      name: '我已了解，继续',
    });
    await act(async () => fireEvent.click(confirm));
    await waitFor(() => expect(b.called('run_onboard')).toHaveLength(1));
    await finished();
  });
});
