import type { TextGroup } from '../types';

export const tour = {
  dashboard_desc: '无需 API Key，登录即可使用内置平台与 AI 对话。点击前往「AI模型」完成配置。',
  dashboard_no_quota_desc: '内置平台已上线，登录后即可使用。点击前往「AI模型」了解详情。',
  dashboard_no_quota_title: '新功能上线：内置 AI 平台',
  dashboard_title: '新功能上线：内置 AI 对话',
  deploy_desc: '选择一个 AI 服务商，推荐使用内置平台，无需 API Key',
  deploy_title: '第一步：选择 AI 服务商',
  done: '知道了',
  go_configure: '去配置',
  go_explore: '去看看',
} satisfies TextGroup;
