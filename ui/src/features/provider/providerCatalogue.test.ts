import { describe, expect, it } from 'vitest';
import { ONBOARDING_DOCUMENT } from './catalogue/onboardingDocument';
import {
  catalogueDefaultModel,
  catalogueModels,
  defaultAuthMethod,
  endpointFor,
  modelPart,
  providerById,
  providerFromBaseUrl,
  resolveProviderId,
  sortedProviders,
} from './providerCatalogue';

const row = (id: string) => {
  const p = providerById(id);
  if (!p) throw new Error(`no provider ${id}`);
  return p;
};
const method = (id: string, choice: string) => row(id).authMethods.find((m) => m.choiceId === choice);

describe('provider catalogue', () => {
  it('sorts by the Chinese order and keeps the list order after it', () => {
    expect(sortedProviders().map((p) => p.id)).toEqual([
      'builtin-platform', 'deepseek', 'volcengine', 'moonshot', 'qwen', 'minimax', 'qianfan', 'zai', 'xiaomi',
      'stepfun', 'byteplus', 'tencent', 'anthropic', 'arcee', 'chutes', 'copilot-proxy', 'github-copilot',
      'fireworks', 'google', 'huggingface', 'microsoft-foundry', 'mistral', 'openai', 'opencode', 'openrouter',
      'synthetic', 'together', 'venice', 'nvidia', 'xai', 'cloudflare-ai-gateway', 'kilocode', 'ai-gateway',
      'litellm', 'ollama', 'lmstudio', 'sglang', 'vllm', 'custom',
    ]); // prettier-ignore
  });

  it('marks the recommended rows and has a document entry for every row but custom', () => {
    const all = sortedProviders();
    expect(all.filter((p) => p.recommended).map((p) => p.id)).toEqual(['builtin-platform', 'deepseek', 'qwen', 'zai']);
    expect(Object.keys(ONBOARDING_DOCUMENT).sort()).toEqual(
      all
        .map((p) => p.id)
        .filter((id) => id !== 'custom')
        .sort(),
    );
    const models = Object.values(ONBOARDING_DOCUMENT).flatMap((e) => e.models ?? []);
    expect(models).toHaveLength(214);
  });

  it('takes flags and hints from the onboarding document', () => {
    expect(method('lmstudio', 'lmstudio')).toMatchObject({
      cliFlag: '--lmstudio-api-key',
      optionKey: 'lmstudioApiKey',
    });
    expect(method('minimax', 'minimax-cn-api')?.choiceHint).toBe('auth.minimax_cn_hint');
    expect(method('zai', 'zai-coding-global')?.choiceHint).toBe('auth.zai_coding_global_hint');
    expect(method('nvidia', 'nvidia-api-key')?.choiceHint).toBe('API key');
    // The document's own label does not replace the list's.
    expect(method('qwen', 'qwen-api-key')?.choiceLabel).toBe('auth.qwen_coding_intl');
  });

  it.each([
    ['qwen', 'qwen-standard-api-key-cn'],
    ['minimax', 'minimax-global-oauth'],
    ['anthropic', 'apiKey'],
    ['deepseek', 'deepseek-api-key'],
    ['github-copilot', 'github-copilot'],
  ])('default auth method of %s is %s', (id, choice) => {
    expect(defaultAuthMethod(row(id)).choiceId).toBe(choice);
  });

  it.each([
    ['ollama', 'ollama', 'http://localhost:11434/v1'],
    ['opencode', 'opencode-zen', undefined],
    ['opencode', 'opencode-go', undefined],
    ['deepseek', 'deepseek-api-key', 'https://api.deepseek.com'],
    ['lmstudio', 'lmstudio', 'http://localhost:1234/v1'],
  ])('endpoint of %s with %s', (id, choice, url) => {
    expect(endpointFor(id, method(id, choice))).toBe(url);
  });

  it.each([
    ['chutes', 'chutes-api-key', 'chutes/zai-org/GLM-4.7-TEE', 'zai-org/GLM-4.7-TEE'],
    ['moonshot', 'kimi-code-api-key', 'kimi/kimi-code', 'kimi-code'],
    ['moonshot', 'moonshot-api-key', 'moonshot/kimi-k2.6', 'kimi-k2.6'],
    ['stepfun', 'stepfun-plan-api-key-cn', 'stepfun-plan/step-3.5-flash', 'step-3.5-flash'],
    ['stepfun', 'stepfun-standard-api-key-intl', 'stepfun/step-3.5-flash', 'step-3.5-flash'],
    ['ollama', 'ollama', undefined, undefined],
    ['custom', 'custom-api-key', undefined, undefined],
  ])('default model of %s with %s', (id, choice, ref, model) => {
    const got = catalogueDefaultModel(id, choice);
    expect(got).toBe(ref);
    expect(got && modelPart(got)).toBe(model);
  });

  it('keeps a reference without a slash whole', () => {
    expect(modelPart('gpt-4o')).toBe('gpt-4o');
  });

  it.each([
    ['custom', 0],
    ['lmstudio', 0],
    ['deepseek', 2],
    ['chutes', 47],
  ])('models of %s', (id, count) => {
    expect(catalogueModels(id)).toHaveLength(count);
  });

  it.each([
    ['https://open.bigmodel.cn/api/paas/v4', 'zai'],
    ['https://api.z.ai/api/paas/v4', undefined],
    ['https://dashscope.aliyuncs.com/compatible-mode/v1', 'qwen'],
    ['https://coding.dashscope.aliyuncs.com/v1', 'qwen'],
    ['https://dashscope-intl.aliyuncs.com/compatible-mode/v1', undefined],
    ['https://api.moonshot.cn/v1', 'moonshot'],
    ['https://api.moonshot.ai/v1', undefined],
    ['https://ark.cn-beijing.volces.com/api/v3', 'volcengine'],
    ['https://api.minimaxi.com/anthropic', 'minimax'],
    ['https://api.minimax.io/anthropic', 'minimax'],
    ['http://localhost:11434/v1', 'ollama'],
    ['http://localhost:8000/v1', 'vllm'],
    ['http://192.168.1.20:3000/v1', 'builtin-platform'],
    ['', undefined],
  ])('host of %s', (url, id) => {
    expect(providerFromBaseUrl(url)).toBe(id);
  });

  it.each([
    ['deepseek', 'https://api.openai.com/v1', 'deepseek'],
    ['my-gateway', 'https://api.openai.com/v1', 'openai'],
    ['my-gateway', '', undefined],
    ['kimi', undefined, undefined],
  ])('resolves %s at %s', (key, url, id) => {
    expect(resolveProviderId(key, url)).toBe(id);
  });
});
