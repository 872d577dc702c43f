import { EventId as E } from '../analytics/eventIds';

// Usage event ids of the channels tab: the shared table's own entries.
export const ChannelEvent = {
  ENTER_CHANNELS: E.ENTER_CHANNELS,
  CHANNEL_ADD_SUCCESS: E.CHANNEL_ADD_SUCCESS,
  CHANNEL_ADD_FAIL: E.CHANNEL_ADD_FAIL,
  CHANNEL_REMOVE_SUCCESS: E.CHANNEL_REMOVE_SUCCESS,
  CHANNEL_REMOVE_FAIL: E.CHANNEL_REMOVE_FAIL,
  CHANNEL_VIEW_LOGS: E.CHANNEL_VIEW_LOGS,
  CHANNEL_PLUGIN_INSTALL_SUCCESS: E.CHANNEL_PLUGIN_INSTALL_SUCCESS,
  CHANNEL_PLUGIN_INSTALL_FAIL: E.CHANNEL_PLUGIN_INSTALL_FAIL,
  CHANNEL_INTEREST_DINGTALK: E.CHANNEL_INTEREST_DINGTALK,
  CHANNEL_INTEREST_WECOM: E.CHANNEL_INTEREST_WECOM,
} as const;

// The platforms with events of their own: [add success, add fail, click].
const PER_CHANNEL: Record<string, [number, number, number]> = {
  qqbot: [E.CHANNEL_ADD_QQBOT_SUCCESS, E.CHANNEL_ADD_QQBOT_FAIL, E.CHANNEL_CLICK_QQBOT],
  wechatbot: [E.CHANNEL_ADD_WECHATBOT_SUCCESS, E.CHANNEL_ADD_WECHATBOT_FAIL, E.CHANNEL_CLICK_WECHATBOT],
  dingtalk: [E.CHANNEL_ADD_DINGTALK_SUCCESS, E.CHANNEL_ADD_DINGTALK_FAIL, E.CHANNEL_CLICK_DINGTALK],
  feishu: [E.CHANNEL_ADD_FEISHU_SUCCESS, E.CHANNEL_ADD_FEISHU_FAIL, E.CHANNEL_CLICK_FEISHU],
  wecom: [E.CHANNEL_ADD_WECOM_SUCCESS, E.CHANNEL_ADD_WECOM_FAIL, E.CHANNEL_CLICK_WECOM],
};

export const addSuccessEvent = (id: string) => PER_CHANNEL[id]?.[0];
export const addFailEvent = (id: string) => PER_CHANNEL[id]?.[1];
// Only these three are reported when chosen; the other two are not yet configurable.
export const clickEvent = (id: string) =>
  ['qqbot', 'wechatbot', 'feishu'].includes(id) ? PER_CHANNEL[id][2] : undefined;
export const interestEvent = (id: string) =>
  id === 'dingtalk'
    ? ChannelEvent.CHANNEL_INTEREST_DINGTALK
    : id === 'wecom'
      ? ChannelEvent.CHANNEL_INTEREST_WECOM
      : undefined;
