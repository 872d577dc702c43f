import type { TextGroup } from '../types';

export const common: TextGroup = {
  back: '返回',
  back_home: '返回首页',
  cancel: '取消',
  close: '关闭',
  confirm: '确认',
  copied: '已复制',
  copy: '复制',
  loading: '加载中...',
  open_directory: '打开目录',
  retry: '重试',
  unknown_error: '未知错误',
  version: '版本',
};
