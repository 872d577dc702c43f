import { describe, expect, it } from 'vitest';
import { t } from '../i18n/store';
import { providerById, sortedProviders, type Provider } from './providerCatalogue';
import {
  classify,
  defaultModelAfterSave,
  filterProviders,
  groupProviders,
  mapVerifyError,
  parseAdvanced,
  searchModels,
  wizardOnboardArgs,
  wizardReady,
  type FormValues,
} from './wizardRules';
import { catalogueModels } from './providerCatalogue';

const p = (id: string) => providerById(id) as Provider;
const m = (id: string, choice: string) => p(id).authMethods.find((x) => x.choiceId === choice)!;
const values = (v: Partial<FormValues> = {}): FormValues => ({ apiKey: '', baseUrl: '', model: '', extra: {}, ...v });

describe('key check errors', () => {
  it.each([
    ['HTTP 401: {"error":"bad key"}', '401: API Key 无效或已过期', '{"error":"bad key"}'],
    ['HTTP 418: I am a teapot', '418: 请求失败', 'I am a teapot'],
    ['HTTP 429:', '429: 请求过于频繁或额度已用尽', undefined],
    ['NETWORK: connection refused', '网络请求失败，请检查网络连接或代理设置', 'connection refused'],
    ['boom', 'boom', undefined],
  ])('%s', (error, message, detail) => {
    expect(mapVerifyError(error, t)).toEqual(detail === undefined ? { message } : { message, detail });
  });

  it('cuts a long unknown error to 200 characters', () => {
    expect(mapVerifyError('x'.repeat(250), t).message).toBe(`${'x'.repeat(200)}…`);
  });
});

describe('picker', () => {
  it('finds deepseek by a part of its name or id', () => {
    expect(filterProviders(sortedProviders(), 'deep', t).map((x) => x.id)).toEqual(['deepseek']);
    expect(filterProviders(sortedProviders(), 'DEEP', t).map((x) => x.id)).toEqual(['deepseek']);
  });

  it('finds a provider by its translated name', () => {
    expect(filterProviders(sortedProviders(), '豆包', t).map((x) => x.id)).toEqual(['volcengine']);
  });

  it('hides every group when nothing matches', () => {
    const g = groupProviders(filterProviders(sortedProviders(), 'no-such-provider', t));
    expect([g.recommended, g.cloud, g.selfhosted].map((l) => l.length)).toEqual([0, 0, 0]);
  });

  it('groups recommended, other cloud and self-hosted with custom', () => {
    const g = groupProviders(sortedProviders());
    expect(g.recommended.map((x) => x.id)).toEqual(['builtin-platform', 'deepseek', 'qwen', 'zai']);
    expect(g.selfhosted.map((x) => x.id)).toEqual(['litellm', 'ollama', 'lmstudio', 'sglang', 'vllm', 'custom']);
    expect(g.cloud).toHaveLength(39 - 4 - 6);
  });

  it('searches models by id or name', () => {
    expect(searchModels(catalogueModels('deepseek'), 'reasoner').map((x) => x.id)).toEqual(['deepseek-reasoner']);
    expect(searchModels(catalogueModels('moonshot'), 'thinking turbo').map((x) => x.id)).toEqual([
      'kimi-k2-thinking-turbo',
    ]);
  });
});

describe('forms', () => {
  it.each([
    ['github-copilot', 'github-copilot', { interactive: true, keyForm: false, browser: true }],
    ['anthropic', 'anthropic-cli', { interactive: false, localLogin: true, keyForm: false }],
    ['microsoft-foundry', 'microsoft-foundry-apikey', { direct: true, interactive: false, keyForm: true }],
    ['ollama', 'ollama', { endpointForm: true, keyForm: true }],
    ['deepseek', 'deepseek-api-key', { endpointForm: false, keyForm: true }],
    ['copilot-proxy', 'copilot-proxy', { interactive: true, endpointForm: false }],
  ])('%s %s', (id, choice, expected) => {
    expect(classify(p(id), m(id, choice))).toMatchObject(expected);
  });

  it.each([
    ['deepseek', 'deepseek-api-key', values(), false],
    ['deepseek', 'deepseek-api-key', values({ apiKey: 'sk-1' }), true],
    ['ollama', 'ollama', values(), true],
    ['anthropic', 'anthropic-cli', values(), true],
    ['github-copilot', 'github-copilot', values(), false],
    ['microsoft-foundry', 'microsoft-foundry-apikey', values({ apiKey: 'k', extra: { endpoint: 'https://a' } }), false],
    [
      'microsoft-foundry',
      'microsoft-foundry-apikey',
      values({ apiKey: 'k', extra: { endpoint: 'https://a', modelName: '  ' } }),
      false,
    ],
    [
      'microsoft-foundry',
      'microsoft-foundry-apikey',
      values({ apiKey: 'k', extra: { endpoint: 'https://a', modelName: 'gpt-4o' } }),
      true,
    ],
  ])('%s %s ready', (id, choice, v, ready) => {
    expect(wizardReady(p(id), m(id, choice), v)).toBe(ready);
  });

  it('saves a self-hosted provider without a key, with its address, model and dialect', () => {
    const args = wizardOnboardArgs(p('vllm'), m('vllm', 'vllm'), values({ model: 'qwen3' }), 18790);
    expect(args).toMatchObject({
      authChoice: 'vllm',
      apiKey: null,
      baseUrl: 'http://localhost:8000/v1',
      modelId: 'qwen3',
      compatibility: 'openai',
      port: 18790,
      cliFlag: null,
    });
  });

  it('keeps address, model and dialect out of a cloud onboarding', () => {
    const args = wizardOnboardArgs(p('deepseek'), m('deepseek', 'deepseek-api-key'), values({ apiKey: 'k' }), 18789);
    expect(args).toMatchObject({
      apiKey: 'k',
      baseUrl: null,
      modelId: null,
      compatibility: null,
      cliFlag: '--deepseek-api-key',
    });
  });

  it.each([
    ['chutes', 'chutes-api-key', '', 'zai-org/GLM-4.7-TEE'],
    ['moonshot', 'kimi-code-api-key', '', 'kimi-code'],
    ['deepseek', 'deepseek-api-key', 'deepseek-reasoner', 'deepseek-reasoner'],
    ['ollama', 'ollama', '', undefined],
  ])('default model after saving %s %s', (id, choice, typed, model) => {
    expect(defaultModelAfterSave(p(id), m(id, choice)!, typed)).toBe(model);
  });

  it.each([
    ['', null],
    ['  ', null],
    ['4096', 4096],
    [' 8192 ', 8192],
  ])('advanced value %j', (text, n) => {
    expect(parseAdvanced(text)).toBe(n);
  });
});
