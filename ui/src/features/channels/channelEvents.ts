// Usage event ids of the channels tab.
export const ChannelEvent = {
  ENTER_CHANNELS: 120,
  CHANNEL_ADD_SUCCESS: 121,
  CHANNEL_ADD_FAIL: 122,
  CHANNEL_REMOVE_SUCCESS: 123,
  CHANNEL_REMOVE_FAIL: 124,
  CHANNEL_VIEW_LOGS: 125,
  CHANNEL_PLUGIN_INSTALL_SUCCESS: 126,
  CHANNEL_PLUGIN_INSTALL_FAIL: 127,
  CHANNEL_INTEREST_DINGTALK: 153,
  CHANNEL_INTEREST_WECOM: 154,
} as const;

// The platforms with events of their own: [add success, add fail, click].
const PER_CHANNEL: Record<string, [number, number, number]> = {
  qqbot: [133, 134, 143],
  wechatbot: [135, 136, 144],
  dingtalk: [137, 138, 145],
  feishu: [139, 140, 146],
  wecom: [141, 142, 147],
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
