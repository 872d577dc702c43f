// The chat platforms the add dialog offers, and how each one is set up with the tool.
import { BrandConfig } from '../../shared/brand';

export type Edition = 'cn' | 'intl' | 'all';

export interface ChannelField {
  key: string;
  labelKey: string;
  placeholderKey?: string;
  // Command-line flag name without the leading dashes.
  flag?: string;
  secret?: boolean;
  required?: boolean;
}

export interface TokenCompose {
  flag: string;
  keys: string[];
  separator: string;
}

export type ConfigWrite = (values: Record<string, string>) => Record<string, unknown>;

export interface ChannelSchema {
  id: string;
  nameKey: string;
  descKey: string;
  logo: string;
  edition: Edition;
  plugin?: string;
  pluginId?: string;
  cliChannelName?: string;
  fields: ChannelField[];
  tokenCompose?: TokenCompose;
  configWrite?: ConfigWrite;
  loginRequired?: boolean;
  comingSoon?: boolean;
  docPath?: string;
  vendorDocUrl?: string;
}

// Third-party documentation hosts; they are not services of ours, so they live with the table.
export const TOOL_DOCS_SITE = 'https://docs.vostrelk.ai';
const QQ_BOT_PLATFORM = 'https://q.qq.com';

const logo = (id: string) => `/assets/channel-logos/${id}.svg`;

// Numbers typed as "a, b, , c": trimmed, blanks dropped.
export function splitAllowFrom(text: string | undefined): string[] {
  return (text ?? '')
    .split(',')
    .map((s) => s.trim())
    .filter((s) => s !== '');
}

export const ChannelSchemas: ChannelSchema[] = [
  {
    id: 'qqbot',
    nameKey: 'channels.qqbot',
    descKey: 'channels.qqbot_desc',
    logo: logo('qqbot'),
    edition: 'cn',
    fields: [
      { key: 'appId', labelKey: 'channels.field_app_id', required: true },
      { key: 'appSecret', labelKey: 'channels.field_app_secret', secret: true, required: true },
    ],
    tokenCompose: { flag: 'token', keys: ['appId', 'appSecret'], separator: ':' },
    docPath: 'channels/qqbot',
    vendorDocUrl: `${QQ_BOT_PLATFORM}/qqbot/vostrelk/`,
  },
  {
    id: 'wechatbot',
    nameKey: 'channels.wechatbot',
    descKey: 'channels.wechatbot_desc',
    logo: logo('wechatbot'),
    edition: 'cn',
    plugin: '@tencent-weixin/vostrelk-weixin',
    pluginId: 'vostrelk-weixin',
    cliChannelName: 'vostrelk-weixin',
    fields: [],
    loginRequired: true,
  },
  {
    id: 'dingtalk',
    nameKey: 'channels.dingtalk',
    descKey: 'channels.dingtalk_desc',
    logo: logo('dingtalk'),
    edition: 'cn',
    fields: [],
    comingSoon: true,
  },
  {
    id: 'feishu',
    nameKey: 'channels.feishu',
    descKey: 'channels.feishu_desc',
    logo: logo('feishu'),
    edition: 'cn',
    plugin: '@vostrelk/feishu',
    pluginId: 'feishu',
    fields: [
      { key: 'appId', labelKey: 'channels.field_app_id', required: true },
      { key: 'appSecret', labelKey: 'channels.field_app_secret', secret: true, required: true },
    ],
    configWrite: (v) => ({ enabled: true, accounts: { default: { appId: v.appId, appSecret: v.appSecret } } }),
    docPath: 'channels/feishu',
  },
  {
    id: 'wecom',
    nameKey: 'channels.wecom',
    descKey: 'channels.wecom_desc',
    logo: logo('wecom'),
    edition: 'cn',
    fields: [],
    comingSoon: true,
  },
  {
    id: 'telegram',
    nameKey: 'channels.telegram',
    descKey: 'channels.telegram_desc',
    logo: logo('telegram'),
    edition: 'intl',
    fields: [{ key: 'token', labelKey: 'channels.field_bot_token', flag: 'token', secret: true, required: true }],
    docPath: 'channels/telegram',
  },
  {
    id: 'discord',
    nameKey: 'channels.discord',
    descKey: 'channels.discord_desc',
    logo: logo('discord'),
    edition: 'intl',
    fields: [{ key: 'token', labelKey: 'channels.field_bot_token', flag: 'token', secret: true, required: true }],
    docPath: 'channels/discord',
  },
  {
    id: 'slack',
    nameKey: 'channels.slack',
    descKey: 'channels.slack_desc',
    logo: logo('slack'),
    edition: 'intl',
    fields: [
      { key: 'botToken', labelKey: 'channels.field_bot_token', flag: 'bot-token', secret: true, required: true },
      { key: 'appToken', labelKey: 'channels.field_app_token', flag: 'app-token', secret: true, required: true },
    ],
    docPath: 'channels/slack',
  },
  {
    id: 'whatsapp',
    nameKey: 'channels.whatsapp',
    descKey: 'channels.whatsapp_desc',
    logo: logo('whatsapp'),
    edition: 'intl',
    plugin: '@vostrelk/whatsapp',
    pluginId: 'whatsapp',
    fields: [
      {
        key: 'allowFrom',
        labelKey: 'channels.field_allow_from',
        placeholderKey: 'channels.field_allow_from_placeholder',
        required: true,
      },
    ],
    configWrite: (v) => ({ dmPolicy: 'pairing', allowFrom: splitAllowFrom(v.allowFrom) }),
    docPath: 'channels/whatsapp',
    loginRequired: true,
  },
  {
    id: 'line',
    nameKey: 'channels.line',
    descKey: 'channels.line_desc',
    logo: logo('line'),
    edition: 'intl',
    fields: [
      { key: 'channelAccessToken', labelKey: 'channels.field_channel_access_token', secret: true, required: true },
      { key: 'channelSecret', labelKey: 'channels.field_channel_secret', secret: true, required: true },
    ],
    configWrite: (v) => ({
      enabled: true,
      channelAccessToken: v.channelAccessToken,
      channelSecret: v.channelSecret,
      dmPolicy: 'pairing',
    }),
    docPath: 'channels/line',
  },
];

export function schemaFor(channel: string): ChannelSchema | undefined {
  return ChannelSchemas.find((s) => s.id === channel || s.cliChannelName === channel);
}

export function visibleSchemas(edition: string = BrandConfig.edition): ChannelSchema[] {
  return ChannelSchemas.filter((s) => s.edition === 'all' || s.edition === edition);
}

// The platform's own page when it has one, else the tool's documentation in Chinese.
export function docUrl(s: ChannelSchema): string | undefined {
  if (s.vendorDocUrl) return s.vendorDocUrl;
  return s.docPath ? `${TOOL_DOCS_SITE}/zh-CN/${s.docPath}` : undefined;
}

// The name the tool knows the channel by.
export const cliName = (s: ChannelSchema) => s.cliChannelName ?? s.id;
