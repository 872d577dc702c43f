import type { AuthMethod, ProviderRow } from './types';

// Display data of every provider in the order the tool's own list has them; how the tool
// onboards each method (flags, option names, default models) comes from the onboarding document.
const LOGO = '/assets/ai-logos/';
const LOCAL = 'http://localhost';

function m(choiceId: string, method: string, provider: string, choiceLabel: string, more: Partial<AuthMethod> = {}) {
  return { choiceId, method, provider, choiceLabel, ...more } as AuthMethod;
}
const interactive = { interactiveOnly: true };

function row(
  r: Omit<ProviderRow, 'logo' | 'compatibility'> & { logo: string; compatibility?: 'openai' | 'anthropic' },
) {
  return { compatibility: 'openai', ...r, logo: LOGO + r.logo } as ProviderRow;
}

export const PROVIDER_LIST: ProviderRow[] = [
  row({
    id: 'anthropic',
    nameKey: 'Anthropic',
    category: 'cloud',
    compatibility: 'anthropic',
    logo: 'claude.svg',
    hint: 'hint.claude_cli_api',
    registerUrl: 'https://console.anthropic.com/login',
    apiKeyUrl: 'https://console.anthropic.com/settings/keys',
    authMethods: [
      m('anthropic-cli', 'cli', 'anthropic', 'Anthropic Claude CLI', {
        choiceHint: 'Reuse a local Claude CLI login on this host',
      }),
      m('apiKey', 'api-key', 'anthropic', 'Anthropic API key', { baseUrl: 'https://api.anthropic.com/v1' }),
    ],
  }),
  row({
    id: 'arcee',
    nameKey: 'Arcee AI',
    category: 'cloud',
    logo: 'arcee.png',
    hint: 'hint.direct_or_openrouter',
    registerUrl: 'https://chat.arcee.ai/',
    apiKeyUrl: 'https://chat.arcee.ai/settings/api-keys',
    authMethods: [
      m('arceeai-api-key', 'arcee-platform', 'arcee', 'Arcee AI API key', {
        choiceHint: 'Direct API at api.arcee.ai',
        baseUrl: 'https://api.arcee.ai/api/v1',
      }),
      m('arceeai-openrouter', 'openrouter', 'arcee', 'OpenRouter API key', {
        choiceHint: 'Through openrouter.ai',
        baseUrl: 'https://openrouter.ai/api/v1',
      }),
    ],
  }),
  row({
    id: 'byteplus',
    nameKey: 'BytePlus',
    category: 'cloud',
    logo: 'byteplus.png',
    hint: 'hint.api_key',
    cnOrder: 10,
    registerUrl: 'https://console.byteplus.com/',
    apiKeyUrl: 'https://console.byteplus.com/ark/region:ark+ap-southeast-1/apiKey',
    authMethods: [
      m('byteplus-api-key', 'api-key', 'byteplus', 'BytePlus API key', {
        baseUrl: 'https://ark.ap-southeast.bytepluses.com/api/v3',
      }),
    ],
  }),
  row({
    id: 'chutes',
    nameKey: 'Chutes',
    category: 'cloud',
    logo: 'chutes.png',
    hint: 'hint.oauth_api_key',
    registerUrl: 'https://chutes.ai/',
    apiKeyUrl: 'https://chutes.ai/app/api',
    authMethods: [
      m('chutes', 'oauth', 'chutes', 'Chutes (OAuth)', { choiceHint: 'Browser sign-in', ...interactive }),
      m('chutes-api-key', 'api-key', 'chutes', 'Chutes API key', {
        choiceHint: 'Open-source models including Llama, DeepSeek, and more',
        baseUrl: 'https://llm.chutes.ai/v1',
      }),
    ],
  }),
  row({
    id: 'copilot-proxy',
    nameKey: 'Copilot Proxy',
    category: 'cloud',
    logo: 'copilot.svg',
    darkInvert: true,
    hint: 'hint.copilot_proxy_local',
    defaultEndpoint: `${LOCAL}:3000/v1`,
    authMethods: [
      m('copilot-proxy', 'local', 'copilot-proxy', 'Copilot Proxy', {
        choiceHint: 'Configure base URL + model ids',
        baseUrl: `${LOCAL}:3000/v1`,
        ...interactive,
      }),
    ],
  }),
  row({
    id: 'github-copilot',
    nameKey: 'GitHub Copilot',
    category: 'cloud',
    logo: 'copilot.svg',
    darkInvert: true,
    hint: 'hint.github_device_login',
    authMethods: [
      m('github-copilot', 'device', 'github-copilot', 'GitHub Copilot', {
        choiceHint: 'Device login with your GitHub account',
        ...interactive,
      }),
    ],
  }),
  row({
    id: 'deepseek',
    nameKey: 'DeepSeek',
    category: 'cloud',
    logo: 'deepseek.png',
    hint: 'hint.api_key',
    cnRecommended: true,
    cnOrder: 1,
    registerUrl: 'https://platform.deepseek.com/sign_up',
    apiKeyUrl: 'https://platform.deepseek.com/api_keys',
    authMethods: [
      m('deepseek-api-key', 'api-key', 'deepseek', 'DeepSeek API key', { baseUrl: 'https://api.deepseek.com' }),
    ],
  }),
  row({
    id: 'fireworks',
    nameKey: 'Fireworks',
    category: 'cloud',
    logo: 'fireworks.svg',
    hint: 'hint.api_key',
    registerUrl: 'https://fireworks.ai/login',
    apiKeyUrl: 'https://fireworks.ai/account/api-keys',
    authMethods: [
      m('fireworks-api-key', 'api-key', 'fireworks', 'Fireworks API key', {
        baseUrl: 'https://api.fireworks.ai/inference/v1',
      }),
    ],
  }),
  row({
    id: 'google',
    nameKey: 'Google',
    category: 'cloud',
    logo: 'gemini.svg',
    free: true,
    hint: 'hint.gemini_api_oauth',
    registerUrl: 'https://aistudio.google.com/',
    apiKeyUrl: 'https://aistudio.google.com/app/apikey',
    authMethods: [
      m('gemini-api-key', 'api-key', 'google', 'Google Gemini API key', {
        baseUrl: 'https://generativelanguage.googleapis.com/v1beta/openai',
      }),
      m('google-gemini-cli', 'oauth', 'google-gemini-cli', 'Gemini CLI OAuth', {
        choiceHint: 'Google OAuth with project-aware token payload',
        ...interactive,
      }),
    ],
  }),
  row({
    id: 'huggingface',
    nameKey: 'Hugging Face',
    category: 'cloud',
    logo: 'huggingface.svg',
    hint: 'hint.hf_inference',
    registerUrl: 'https://huggingface.co/join',
    apiKeyUrl: 'https://huggingface.co/settings/tokens',
    authMethods: [
      m('huggingface-api-key', 'api-key', 'huggingface', 'Hugging Face API key', {
        choiceHint: 'Inference API (HF token)',
        baseUrl: 'https://router.huggingface.co/v1',
      }),
    ],
  }),
  row({
    id: 'microsoft-foundry',
    nameKey: 'Microsoft Foundry',
    category: 'cloud',
    logo: 'azure-foundry.svg',
    hint: 'hint.entra_api_key',
    registerUrl: 'https://ai.azure.com/',
    apiKeyUrl: 'https://portal.azure.com/',
    authMethods: [
      m('microsoft-foundry-entra', 'entra-id', 'microsoft-foundry', 'Microsoft Foundry (Entra ID / az login)', {
        choiceHint: 'Use your Azure login — no API key needed',
        ...interactive,
      }),
      m('microsoft-foundry-apikey', 'api-key', 'microsoft-foundry', 'Microsoft Foundry (API key)', {
        choiceHint: 'Use an Azure OpenAI API key directly',
        ...interactive,
        directConfig: true,
        extraFields: [
          {
            key: 'endpoint',
            label: 'Azure OpenAI Endpoint URL',
            placeholder: 'https://your-resource.openai.azure.com/',
            required: true,
            type: 'url',
          },
          { key: 'modelName', label: 'Deployment / Model name', placeholder: 'gpt-4o', required: true, type: 'text' },
        ],
      }),
    ],
  }),
  row({
    id: 'minimax',
    nameKey: 'MiniMax',
    category: 'cloud',
    logo: 'minimax.png',
    hint: 'hint.api_key',
    cnOrder: 5,
    registerUrl: 'https://platform.minimaxi.com/registration',
    apiKeyUrl: 'https://platform.minimaxi.com/user-center/basic-information/interface-key',
    authMethods: [
      m('minimax-global-oauth', 'oauth', 'minimax-portal', 'auth.minimax_oauth_global', interactive),
      m('minimax-global-api', 'api-global', 'minimax', 'auth.minimax_api_global', {
        baseUrl: 'https://api.minimax.io/anthropic',
      }),
      m('minimax-cn-oauth', 'oauth-cn', 'minimax-portal', 'auth.minimax_oauth_cn', interactive),
      m('minimax-cn-api', 'api-cn', 'minimax', 'auth.minimax_api_cn', {
        baseUrl: 'https://api.minimaxi.com/anthropic',
      }),
    ],
  }),
  row({
    id: 'mistral',
    nameKey: 'Mistral AI',
    category: 'cloud',
    logo: 'mistral.svg',
    hint: 'hint.api_key',
    registerUrl: 'https://console.mistral.ai/',
    apiKeyUrl: 'https://console.mistral.ai/api-keys',
    authMethods: [
      m('mistral-api-key', 'api-key', 'mistral', 'Mistral API key', { baseUrl: 'https://api.mistral.ai/v1' }),
    ],
  }),
  row({
    id: 'moonshot',
    nameKey: 'provider.moonshot',
    category: 'cloud',
    logo: 'moonshot.png',
    hint: 'hint.kimi_code_moonshot',
    cnOrder: 3,
    registerUrl: 'https://platform.moonshot.cn/',
    apiKeyUrl: 'https://platform.moonshot.cn/console/api-keys',
    authMethods: [
      m('kimi-code-api-key', 'api-key', 'kimi', 'auth.moonshot_kimi', {
        baseUrl: 'https://api.kimi.com/coding/',
        registerUrl: 'https://www.kimi.com/',
        apiKeyUrl: 'https://www.kimi.com/coding/console',
      }),
      m('moonshot-api-key', 'api-key', 'moonshot', 'Moonshot API key (.ai)', {
        baseUrl: 'https://api.moonshot.ai/v1',
        registerUrl: 'https://platform.moonshot.ai/',
        apiKeyUrl: 'https://platform.moonshot.ai/console/api-keys',
      }),
      m('moonshot-api-key-cn', 'api-key-cn', 'moonshot', 'Moonshot API key (.cn)', {
        baseUrl: 'https://api.moonshot.cn/v1',
        registerUrl: 'https://platform.moonshot.cn/',
        apiKeyUrl: 'https://platform.moonshot.cn/console/api-keys',
      }),
    ],
  }),
  row({
    id: 'openai',
    nameKey: 'OpenAI',
    category: 'cloud',
    logo: 'openai.svg',
    darkInvert: true,
    hint: 'hint.codex_oauth_api',
    registerUrl: 'https://platform.openai.com/signup',
    apiKeyUrl: 'https://platform.openai.com/api-keys',
    authMethods: [
      m('openai-codex', 'oauth', 'openai-codex', 'OpenAI Codex (ChatGPT OAuth)', {
        choiceHint: 'Browser sign-in',
        ...interactive,
      }),
      m('openai-api-key', 'api-key', 'openai', 'OpenAI API key', { baseUrl: 'https://api.openai.com/v1' }),
    ],
  }),
  row({
    id: 'opencode',
    nameKey: 'OpenCode',
    category: 'cloud',
    logo: 'opencode.svg',
    hint: 'hint.opencode_zen_go',
    authMethods: [
      m('opencode-zen', 'api-key', 'opencode', 'OpenCode Zen catalog'),
      m('opencode-go', 'api-key', 'opencode-go', 'OpenCode Go catalog'),
    ],
  }),
  row({
    id: 'openrouter',
    nameKey: 'OpenRouter',
    category: 'cloud',
    logo: 'openrouter.png',
    hint: 'hint.api_key',
    registerUrl: 'https://openrouter.ai/',
    apiKeyUrl: 'https://openrouter.ai/keys',
    authMethods: [
      m('openrouter-api-key', 'api-key', 'openrouter', 'OpenRouter API key', {
        baseUrl: 'https://openrouter.ai/api/v1',
      }),
    ],
  }),
  row({
    id: 'qianfan',
    nameKey: 'provider.qianfan',
    category: 'cloud',
    logo: 'qianfan.png',
    hint: 'hint.api_key',
    cnOrder: 6,
    registerUrl: 'https://console.bce.baidu.com/qianfan/',
    apiKeyUrl: 'https://console.bce.baidu.com/iam/#/iam/apikey/list',
    authMethods: [
      m('qianfan-api-key', 'api-key', 'qianfan', 'Qianfan API key', { baseUrl: 'https://qianfan.baidubce.com/v2' }),
    ],
  }),
  row({
    id: 'qwen',
    nameKey: 'provider.qwen',
    category: 'cloud',
    logo: 'qwen.png',
    hint: 'hint.qwen_standard_coding',
    cnRecommended: true,
    cnOrder: 4,
    registerUrl: 'https://bailian.console.aliyun.com/',
    apiKeyUrl: 'https://bailian.console.aliyun.com/?apiKey=1',
    authMethods: [
      m('qwen-standard-api-key-cn', 'standard-api-key-cn', 'qwen', 'auth.qwen_standard_cn', {
        choiceHint: 'dashscope.aliyuncs.com',
        baseUrl: 'https://dashscope.aliyuncs.com/compatible-mode/v1',
      }),
      m('qwen-standard-api-key', 'standard-api-key', 'qwen', 'auth.qwen_standard_intl', {
        choiceHint: 'dashscope-intl.aliyuncs.com',
        baseUrl: 'https://dashscope-intl.aliyuncs.com/compatible-mode/v1',
      }),
      m('qwen-api-key-cn', 'api-key-cn', 'qwen', 'auth.qwen_coding_cn', {
        choiceHint: 'coding.dashscope.aliyuncs.com',
        baseUrl: 'https://coding.dashscope.aliyuncs.com/v1',
      }),
      m('qwen-api-key', 'api-key', 'qwen', 'auth.qwen_coding_intl', {
        choiceHint: 'coding-intl.dashscope.aliyuncs.com',
        baseUrl: 'https://coding-intl.dashscope.aliyuncs.com/v1',
      }),
    ],
  }),
  row({
    id: 'stepfun',
    nameKey: 'provider.stepfun',
    category: 'cloud',
    logo: 'stepfun.png',
    hint: 'hint.stepfun_standard_plan',
    cnOrder: 9,
    registerUrl: 'https://platform.stepfun.com/',
    apiKeyUrl: 'https://platform.stepfun.com/interface-key',
    authMethods: [
      m('stepfun-standard-api-key-cn', 'standard-api-key-cn', 'stepfun', 'auth.stepfun_standard_cn', {
        choiceHint: 'api.stepfun.com',
        baseUrl: 'https://api.stepfun.com/v1',
      }),
      m('stepfun-standard-api-key-intl', 'standard-api-key-intl', 'stepfun', 'auth.stepfun_standard_intl', {
        choiceHint: 'api.stepfun.ai',
        baseUrl: 'https://api.stepfun.ai/v1',
      }),
      m('stepfun-plan-api-key-cn', 'plan-api-key-cn', 'stepfun-plan', 'auth.stepfun_plan_cn', {
        choiceHint: 'api.stepfun.com/step_plan',
        baseUrl: 'https://api.stepfun.com/step_plan/v1',
      }),
      m('stepfun-plan-api-key-intl', 'plan-api-key-intl', 'stepfun-plan', 'auth.stepfun_plan_intl', {
        choiceHint: 'api.stepfun.ai/step_plan',
        baseUrl: 'https://api.stepfun.ai/step_plan/v1',
      }),
    ],
  }),
  row({
    id: 'synthetic',
    nameKey: 'Synthetic',
    category: 'cloud',
    logo: 'synthetic.svg',
    hint: 'hint.anthropic_compat',
    registerUrl: 'https://synthetic.new/',
    apiKeyUrl: 'https://synthetic.new/user-settings/api',
    authMethods: [
      m('synthetic-api-key', 'api-key', 'synthetic', 'Synthetic API key', {
        baseUrl: 'https://api.synthetic.new/anthropic',
      }),
    ],
  }),
  row({
    id: 'together',
    nameKey: 'Together AI',
    category: 'cloud',
    logo: 'together.svg',
    hint: 'hint.api_key',
    registerUrl: 'https://api.together.ai/signup',
    apiKeyUrl: 'https://api.together.ai/settings/api-keys',
    authMethods: [
      m('together-api-key', 'api-key', 'together', 'Together AI API key', { baseUrl: 'https://api.together.xyz/v1' }),
    ],
  }),
  row({
    id: 'venice',
    nameKey: 'Venice AI',
    category: 'cloud',
    logo: 'venice.svg',
    hint: 'hint.privacy_uncensored',
    registerUrl: 'https://venice.ai/sign-up',
    apiKeyUrl: 'https://venice.ai/settings/api',
    authMethods: [
      m('venice-api-key', 'api-key', 'venice', 'Venice AI API key', { baseUrl: 'https://api.venice.ai/api/v1' }),
    ],
  }),
  row({
    id: 'nvidia',
    nameKey: 'NVIDIA',
    category: 'cloud',
    logo: 'nvidia.svg',
    hint: 'hint.api_key',
    registerUrl: 'https://build.nvidia.com/',
    apiKeyUrl: 'https://build.nvidia.com/settings/api-keys',
    authMethods: [
      m('nvidia-api-key', 'api-key', 'nvidia', 'NVIDIA API key', { baseUrl: 'https://integrate.api.nvidia.com/v1' }),
    ],
  }),
  row({
    id: 'tencent',
    nameKey: 'provider.tencent',
    category: 'cloud',
    logo: 'tencent-cloud.svg',
    hint: 'hint.tencent_tokenhub',
    cnOrder: 11,
    registerUrl: 'https://cloud.tencent.com/register',
    apiKeyUrl: 'https://console.cloud.tencent.com/tokenhub',
    authMethods: [
      m('tokenhub-api-key', 'api-key', 'tencent-tokenhub', 'Tencent TokenHub', {
        choiceHint: 'Hy via Tencent TokenHub Gateway',
        baseUrl: 'https://tokenhub.tencentmaas.com/v1',
      }),
    ],
  }),
  row({
    id: 'volcengine',
    nameKey: 'provider.volcengine',
    category: 'cloud',
    logo: 'doubao.png',
    hint: 'hint.api_key',
    cnOrder: 2,
    registerUrl: 'https://console.volcengine.com/auth/signup',
    apiKeyUrl: 'https://console.volcengine.com/ark/region:ark+cn-beijing/apiKey',
    authMethods: [
      m('volcengine-api-key', 'api-key', 'volcengine', 'Volcano Engine API key', {
        baseUrl: 'https://ark.cn-beijing.volces.com/api/v3',
      }),
    ],
  }),
  row({
    id: 'xai',
    nameKey: 'xAI (Grok)',
    category: 'cloud',
    logo: 'xai.svg',
    darkInvert: true,
    hint: 'hint.api_key',
    registerUrl: 'https://accounts.x.ai/sign-up',
    apiKeyUrl: 'https://console.x.ai/',
    authMethods: [m('xai-api-key', 'api-key', 'xai', 'xAI API key', { baseUrl: 'https://api.x.ai/v1' })],
  }),
  row({
    id: 'xiaomi',
    nameKey: 'provider.xiaomi',
    category: 'cloud',
    logo: 'xiaomi.png',
    hint: 'hint.api_key',
    cnOrder: 8,
    authMethods: [
      m('xiaomi-api-key', 'api-key', 'xiaomi', 'Xiaomi API key', { baseUrl: 'https://api.xiaomimimo.com/v1' }),
    ],
  }),
  row({
    id: 'zai',
    nameKey: 'provider.zai',
    category: 'cloud',
    logo: 'zhipu.png',
    hint: 'hint.zai_coding_global_cn',
    cnRecommended: true,
    free: true,
    cnOrder: 7,
    registerUrl: 'https://open.bigmodel.cn/',
    apiKeyUrl: 'https://open.bigmodel.cn/usercenter/apikeys',
    authMethods: [
      m('zai-api-key', 'api-key', 'zai', 'Z.AI API key', { baseUrl: 'https://api.z.ai/api/paas/v4' }),
      m('zai-coding-global', 'coding-global', 'zai', 'auth.zai_coding_global', {
        baseUrl: 'https://api.z.ai/api/coding/paas/v4',
      }),
      m('zai-coding-cn', 'coding-cn', 'zai', 'auth.zai_coding_cn', {
        baseUrl: 'https://open.bigmodel.cn/api/coding/paas/v4',
      }),
      m('zai-global', 'global', 'zai', 'auth.zai_global', { baseUrl: 'https://api.z.ai/api/paas/v4' }),
      m('zai-cn', 'cn', 'zai', 'auth.zai_cn', { baseUrl: 'https://open.bigmodel.cn/api/paas/v4' }),
    ],
  }),
  row({
    id: 'cloudflare-ai-gateway',
    nameKey: 'Cloudflare AI Gateway',
    category: 'cloud',
    logo: 'cloudflare.png',
    hint: 'hint.cloudflare_gateway',
    registerUrl: 'https://dash.cloudflare.com/sign-up',
    apiKeyUrl: 'https://dash.cloudflare.com/profile/api-tokens',
    authMethods: [
      m('cloudflare-ai-gateway-api-key', 'api-key', 'cloudflare-ai-gateway', 'Cloudflare AI Gateway', {
        choiceHint: 'Account ID + Gateway ID + API key',
      }),
    ],
  }),
  row({
    id: 'kilocode',
    nameKey: 'Kilo Gateway',
    category: 'cloud',
    logo: 'kilocode.svg',
    darkInvert: true,
    hint: 'hint.openrouter_compat',
    registerUrl: 'https://app.kilo.ai/',
    apiKeyUrl: 'https://app.kilo.ai/profile',
    authMethods: [
      m('kilocode-api-key', 'api-key', 'kilocode', 'Kilo Gateway API key', {
        choiceHint: 'API key (OpenRouter-compatible)',
        baseUrl: 'https://api.kilo.ai/api/gateway/',
      }),
    ],
  }),
  row({
    id: 'ai-gateway',
    nameKey: 'Vercel AI Gateway',
    category: 'cloud',
    logo: 'vercel.png',
    hint: 'hint.api_key',
    registerUrl: 'https://vercel.com/signup',
    apiKeyUrl: 'https://vercel.com/dashboard/ai-gateway/api-keys',
    authMethods: [
      m('ai-gateway-api-key', 'api-key', 'vercel-ai-gateway', 'Vercel AI Gateway API key', {
        baseUrl: 'https://ai-gateway.vercel.sh/v1',
      }),
    ],
  }),
  row({
    id: 'litellm',
    nameKey: 'LiteLLM',
    category: 'selfhosted',
    logo: 'litellm.png',
    hint: 'hint.litellm_gateway',
    authMethods: [
      m('litellm-api-key', 'api-key', 'litellm', 'LiteLLM API key', {
        choiceHint: 'Unified gateway for 100+ LLM providers',
      }),
    ],
  }),
  row({
    id: 'ollama',
    nameKey: 'Ollama',
    category: 'selfhosted',
    logo: 'ollama.svg',
    darkInvert: true,
    hint: 'hint.cloud_local_open',
    defaultEndpoint: `${LOCAL}:11434/v1`,
    authMethods: [m('ollama', 'local', 'ollama', 'Ollama', { choiceHint: 'Cloud and local open models' })],
  }),
  row({
    id: 'lmstudio',
    nameKey: 'LM Studio',
    category: 'selfhosted',
    logo: 'lmstudio.webp',
    hint: 'hint.local_llm',
    defaultEndpoint: `${LOCAL}:1234/v1`,
    authMethods: [
      m('lmstudio', 'custom', 'lmstudio', 'LM Studio', { choiceHint: 'Local LLM server', baseUrl: `${LOCAL}:1234/v1` }),
    ],
  }),
  row({
    id: 'sglang',
    nameKey: 'SGLang',
    category: 'selfhosted',
    logo: 'sglang.png',
    hint: 'hint.fast_selfhosted',
    defaultEndpoint: `${LOCAL}:30000/v1`,
    authMethods: [
      m('sglang', 'custom', 'sglang', 'SGLang', { choiceHint: 'Fast self-hosted OpenAI-compatible server' }),
    ],
  }),
  row({
    id: 'vllm',
    nameKey: 'vLLM',
    category: 'selfhosted',
    logo: 'vllm.svg',
    hint: 'hint.selfhosted_openai_compat',
    defaultEndpoint: `${LOCAL}:8000/v1`,
    authMethods: [m('vllm', 'custom', 'vllm', 'vLLM', { choiceHint: 'Local/self-hosted OpenAI-compatible server' })],
  }),
  row({
    id: 'builtin-platform',
    nameKey: 'provider.builtin_platform',
    category: 'cloud',
    logo: 'vostrelk-platform.png',
    hint: 'hint.builtin_platform',
    cnRecommended: true,
    cnOrder: 0,
    // The gateway address is a service address: filled in when the catalogue is built.
    authMethods: [
      m('platform-auto', 'platform-auto', 'builtin-platform', 'auth.builtin_platform_choice', {
        choiceHint: 'auth.builtin_platform_choice_hint',
        directConfig: true,
      }),
    ],
  }),
  row({
    id: 'custom',
    nameKey: 'provider.custom',
    category: 'custom',
    logo: 'custom.svg',
    darkInvert: true,
    hint: 'hint.custom_endpoint',
    authMethods: [
      m('custom-api-key', 'custom', 'custom', 'Custom Provider', {
        choiceHint: 'Any OpenAI or Anthropic compatible endpoint',
      }),
    ],
  }),
];
