import { describe, expect, it } from 'vitest';
import { canSubmit, channelFlags, channelPluginPlan, compareVersions, versionNumber } from './channelPlans';
import { schemaFor, visibleSchemas, type ChannelSchema } from './channelSchemas';

const row = (id: string): ChannelSchema => {
  const s = schemaFor(id);
  if (!s) throw new Error(id);
  return s;
};

describe('channel flags', () => {
  it.each([
    ['qqbot', { appId: '123', appSecret: '  abc  ' }, ['--token', '123:abc']],
    ['qqbot', { appId: '123' }, ['--token', '123:']],
    ['slack', { botToken: 'xoxb-1', appToken: ' xapp-2 ' }, ['--bot-token', 'xoxb-1', '--app-token', 'xapp-2']],
    ['telegram', { token: ' 42:AA ' }, ['--token', '42:AA']],
    ['telegram', { token: '   ' }, []],
  ])('%s %j gives %j', (id, values, flags) => {
    expect(channelFlags(row(id), values)).toEqual(flags);
  });
});

describe('the add button', () => {
  it.each([
    ['slack', { botToken: 'xoxb-1' }, false],
    ['slack', { botToken: 'xoxb-1', appToken: 'xapp' }, true],
    ['qqbot', { appId: '1', appSecret: '   ' }, false],
    ['wechatbot', {}, true],
    ['whatsapp', { allowFrom: ' ' }, false],
    ['whatsapp', { allowFrom: '+1555' }, true],
  ])('%s %j enabled: %s', (id, values, enabled) => {
    expect(canSubmit(row(id), values)).toBe(enabled);
  });
});

describe('written configurations', () => {
  it('WhatsApp keeps exactly the numbers of a comma list with blanks and empty items', () => {
    const cfg = row('whatsapp').configWrite?.({ allowFrom: ' , +15551234567 ,, +8613800138000 , ' });
    expect(cfg).toEqual({ dmPolicy: 'pairing', allowFrom: ['+15551234567', '+8613800138000'] });
  });
  it('Feishu and LINE copy values as typed', () => {
    expect(row('feishu').configWrite?.({ appId: ' a ', appSecret: 's' })).toEqual({
      enabled: true,
      accounts: { default: { appId: ' a ', appSecret: 's' } },
    });
    expect(row('line').configWrite?.({ channelAccessToken: 't', channelSecret: 's' })).toEqual({
      enabled: true,
      channelAccessToken: 't',
      channelSecret: 's',
      dmPolicy: 'pairing',
    });
  });
});

describe('plugin plan', () => {
  const builtin = { feishu: { package: '@vostrelk/feishu', pluginId: 'feishu', builtinSince: '2026.3.1' } };
  it.each([
    ['feishu', 'vostrelk 2026.3.2', builtin, { needInstall: false, pluginId: 'feishu' }],
    ['feishu', '2026.3.1', builtin, { needInstall: false, pluginId: 'feishu' }],
    ['feishu', '2026.2.9', builtin, { needInstall: true, package: '@vostrelk/feishu', pluginId: 'feishu' }],
    ['feishu', null, builtin, { needInstall: true, package: '@vostrelk/feishu', pluginId: 'feishu' }],
    ['feishu', '2026.3.2', {}, { needInstall: true, package: '@vostrelk/feishu', pluginId: 'feishu' }],
    [
      'wechatbot',
      null,
      {},
      { needInstall: true, package: '@tencent-weixin/vostrelk-weixin', pluginId: 'vostrelk-weixin' },
    ],
    ['qqbot', '2026.3.2', {}, { needInstall: false, pluginId: undefined }],
    [
      'qqbot',
      null,
      { qqbot: { package: '@x/qq', pluginId: 'qq' } },
      { needInstall: true, package: '@x/qq', pluginId: 'qq' },
    ],
  ])('%s at %s with %j', (id, version, overrides, plan) => {
    expect(channelPluginPlan(row(id), version, overrides)).toEqual(plan);
  });
});

describe('versions', () => {
  it.each([
    ['vostrelk 2026.3.2 (abc)', '2026.3.2'],
    ['v1.2', '1.2'],
    ['  dev  ', 'dev'],
  ])('number of %s is %s', (text, v) => expect(versionNumber(text)).toBe(v));
  it.each([
    ['2026.3.2', '2026.3.1', 1],
    ['2026.3', '2026.3.0', 0],
    ['2026.2.9', '2026.3.1', -1],
    ['2026.10', '2026.9', 1],
    ['2026.x.5', '2026.3.1', 1],
  ])('%s vs %s', (a, b, r) => expect(compareVersions(a, b)).toBe(r));
});

it('the cn edition offers the five Chinese platforms; a channel is found by its tool name too', () => {
  expect(visibleSchemas('cn').map((s) => s.id)).toEqual(['qqbot', 'wechatbot', 'dingtalk', 'feishu', 'wecom']);
  expect(visibleSchemas('intl').map((s) => s.id)).toEqual(['telegram', 'discord', 'slack', 'whatsapp', 'line']);
  expect(schemaFor('vostrelk-weixin')?.id).toBe('wechatbot');
});
