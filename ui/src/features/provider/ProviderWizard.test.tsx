import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { setBridgeForTests } from '../../bridge/ipc';
import { FakeBridge } from '../../test/fakeBridge';
import { expectOnlyBehindDetails } from '../../test/peerDetail';
import { resetI18n } from '../i18n/store';
import { providerById } from './providerCatalogue';
import { ProviderWizard, type ProviderWizardProps } from './ProviderWizard';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  cleanup();
  setBridgeForTests(undefined);
});

async function mount(bridge = new FakeBridge(), props: Partial<ProviderWizardProps> = {}) {
  setBridgeForTests(bridge.on('get_config_gateway_port', () => 18790));
  resetI18n();
  const onClose = vi.fn();
  const onComplete = vi.fn();
  render(<ProviderWizard onClose={onClose} onComplete={onComplete} {...props} />);
  await act(async () => undefined);
  return { bridge, onClose, onComplete };
}

const type = (testId: string, value: string) => fireEvent.change(screen.getByTestId(testId), { target: { value } });
const choose = (id: string) => {
  type('wizard-search', id);
  fireEvent.click(screen.getByTestId(`provider-${id}`));
};
const save = () => act(async () => fireEvent.click(screen.getByTestId('wizard-save')));

describe('provider wizard', () => {
  test('groups with headings and counts, eight rows until expanded, and a search by name or id', async () => {
    await mount();
    const cloud = screen.getByTestId('group-cloud');
    expect(cloud.querySelector('h4')?.textContent).toBe('云服务 29');
    expect(within(cloud).getAllByRole('listitem')).toHaveLength(8);
    fireEvent.click(within(cloud).getByRole('button', { name: '显示全部 (29)' }));
    expect(within(cloud).getAllByRole('listitem')).toHaveLength(29);
    expect(screen.getByTestId('group-selfhosted').querySelectorAll('li')).toHaveLength(6);

    type('wizard-search', 'deep');
    expect(screen.getAllByRole('button', { pressed: false }).map((b) => b.dataset.testid)).toEqual([
      'provider-deepseek',
    ]);
    type('wizard-search', 'zzz-nothing');
    expect(screen.queryByTestId('group-recommended')).toBeNull();
    expect(screen.getByText('没有找到匹配的服务商')).toBeTruthy();
  });

  test('a self-hosted provider saves with an empty key, its address, model and dialect', async () => {
    const { bridge, onComplete } = await mount();
    choose('vllm');
    type('model-name', 'qwen3-8b');
    await save();
    expect(bridge.called('verify_api_key')).toHaveLength(0);
    expect(bridge.called('run_onboard')[0].args).toMatchObject({
      authChoice: 'vllm',
      apiKey: null,
      baseUrl: 'http://localhost:8000/v1',
      modelId: 'qwen3-8b',
      compatibility: 'openai',
      port: 18790,
    });
    expect(bridge.called('update_default_model')[0].args).toEqual({ providerKey: 'vllm', modelId: 'qwen3-8b' });
    expect(screen.getByTestId('wizard-result').textContent).toContain('AI 服务商配置已保存');
    expect(onComplete).toHaveBeenCalledWith(expect.objectContaining({ apiKey: '', modelId: 'qwen3-8b' }));
  });

  test('chutes onboarded with an empty model gets the catalogue model under its provider key', async () => {
    const { bridge } = await mount();
    choose('chutes');
    fireEvent.click(screen.getByTestId('auth-chutes-api-key'));
    type('api-key', 'cpk-1');
    await save();
    expect(bridge.called('verify_api_key')[0].args).toEqual({
      baseUrl: 'https://llm.chutes.ai/v1',
      apiKey: 'cpk-1',
      modelId: '',
    });
    expect(bridge.called('update_default_model')[0].args).toEqual({
      providerKey: 'chutes',
      modelId: 'zai-org/GLM-4.7-TEE',
    });
  });

  test.each([
    ['HTTP 418: I am a teapot', '418: 请求失败', 'I am a teapot'],
    [
      'HTTP 401: {"error":{"message":"Incorrect API key provided"}}',
      '401: API Key 无效或已过期',
      '{"error":{"message":"Incorrect API key provided"}}',
    ],
    [
      'NETWORK: Operation timed out after 30001 milliseconds with 0 bytes received',
      '网络请求失败，请检查网络连接或代理设置',
      'Operation timed out after 30001 milliseconds with 0 bytes received',
    ],
  ])(
    'a failed key check (%s) says %s, keeps the peer text behind 详情, and editing keeps the key',
    async (error, text, peer) => {
      const bridge = new FakeBridge().on('verify_api_key', () => {
        throw error;
      });
      await mount(bridge);
      choose('deepseek');
      type('api-key', 'sk-bad');
      await save();
      const result = screen.getByTestId('wizard-result');
      expect(result.textContent).toContain('API Key 验证失败');
      expect(result.textContent).toContain(text);
      expectOnlyBehindDetails(result, 'wizard-result-failure-detail', peer);
      // The step bar does not say 完成 above a failure.
      const last = screen.getByTestId('wizard-steps').querySelector('li:last-child')!;
      expect(last.textContent).toBe('✕未完成');
      expect(last.getAttribute('data-state')).toBe('failed');
      expect(bridge.called('run_onboard')).toHaveLength(0);
      fireEvent.click(within(result).getByRole('button', { name: '修改凭证' }));
      expect((screen.getByTestId('api-key') as HTMLInputElement).value).toBe('sk-bad');
    },
  );

  test('a save the tool refuses says so in Chinese, with the tool text behind 详情', async () => {
    const said =
      'Command failed: vostrelk onboard --non-interactive: Error: EACCES: permission denied, open /home/someone/.vostrelk/vostrelk.json';
    await mount(new FakeBridge().on('run_onboard', () => Promise.reject(said)));
    choose('deepseek');
    type('api-key', 'sk-good');
    await save();
    const failure = await screen.findByTestId('wizard-result-failure');
    expect(failure.querySelector('.ui-failure-text')!.textContent).toBe('没有访问权限');
    expectOnlyBehindDetails(failure, 'wizard-result-failure-detail', said);
  });

  test('microsoft foundry by key is written directly once key, endpoint and model name are filled', async () => {
    const { bridge } = await mount();
    choose('microsoft-foundry');
    fireEvent.click(screen.getByTestId('auth-microsoft-foundry-apikey'));
    const button = () => screen.getByTestId('wizard-save') as HTMLButtonElement;
    type('api-key', 'az-key');
    type('extra-endpoint', 'https://res.openai.azure.com/');
    expect(button().disabled).toBe(true);
    type('extra-modelName', 'gpt-4o');
    expect(button().disabled).toBe(false);
    await save();
    expect(bridge.called('write_provider_config_direct')[0].args).toEqual({
      providerKey: 'microsoft-foundry',
      apiKey: 'az-key',
      endpoint: 'https://res.openai.azure.com/',
      modelId: 'gpt-4o',
      port: 18790,
    });
    expect(bridge.called('run_onboard')).toHaveLength(0);
  });

  test('github copilot offers only the terminal; the anthropic CLI onboards without a key', async () => {
    const { bridge } = await mount();
    choose('github-copilot');
    expect(screen.queryByTestId('wizard-save')).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '打开终端' })));
    expect(bridge.called('open_terminal_with_command')[0].args).toEqual({
      command: 'vostrelk onboard --auth-choice github-copilot',
    });

    fireEvent.click(screen.getByRole('button', { name: '上一步' }));
    choose('anthropic');
    fireEvent.click(screen.getByTestId('auth-anthropic-cli'));
    expect(screen.getByTestId('onboard-command').textContent).toBe('vostrelk onboard --auth-choice anthropic-cli');
    await save();
    expect(bridge.called('run_onboard')[0].args).toMatchObject({
      authChoice: 'anthropic-cli',
      apiKey: null,
      cliFlag: null,
    });
    expect(bridge.called('update_default_model')[0].args).toEqual({
      providerKey: 'anthropic',
      modelId: 'claude-opus-4-7',
    });
  });

  test('a failed onboarding shows its text and retry returns to the form', async () => {
    const bridge = new FakeBridge().on('run_onboard', () => {
      throw '写入配置失败: disk full';
    });
    await mount(bridge, { preselectedProvider: providerById('ollama'), gatewayPort: 18800 });
    expect(bridge.called('get_config_gateway_port')).toHaveLength(0);
    await save();
    expect(bridge.called('run_onboard')[0].args).toMatchObject({ port: 18800 });
    const result = screen.getByTestId('wizard-result');
    expect(result.textContent).toContain('配置失败');
    expect(result.textContent).toContain('写入配置失败: disk full');
    fireEvent.click(within(result).getByRole('button', { name: '重试' }));
    expect(screen.getByTestId('wizard-save')).toBeTruthy();
  });
});
