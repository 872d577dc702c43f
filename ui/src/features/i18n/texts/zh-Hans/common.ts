import type { TextGroup } from '../types';

export const common: TextGroup = {
  back: '返回',
  back_home: '返回首页',
  cancel: '取消',
  close: '关闭',
  confirm: '确认',
  copied: '已复制',
  copy: '复制',
  details: '详情',
  days: '天',
  hours: '小时',
  loading: '加载中...',
  minutes: '分钟',
  open_directory: '打开目录',
  recommend: '推荐',
  retry: '重试',
  save: '保存',
  seconds: '秒',
  unknown_error: '未知错误',
  version: '版本',
};
