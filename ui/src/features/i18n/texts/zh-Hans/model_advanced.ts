import type { TextGroup } from '../types';

export const modelAdvanced = {
  context_window: '上下文窗口大小',
  context_window_hint: '模型一次能处理的最大 Token 数（1024 - 2048000）',
  context_window_invalid: '上下文窗口需为 1024 到 2048000 之间的整数',
  loading: '正在读取高级设置...',
  max_tokens: '最大输出 Token',
  max_tokens_exceeds_context: '最大输出 Token 不能超过上下文窗口大小',
  max_tokens_hint: '单次回复最多生成的 Token 数（1 - 2048000）',
  max_tokens_invalid: '最大输出 Token 需为 1 到 2048000 之间的整数',
  placeholder_empty: '留空使用默认值',
  save: '保存高级设置',
  save_failed: '高级设置保存失败: {error}',
  save_success: '高级设置已保存',
  title: '高级设置',
} satisfies TextGroup;
