import type { TextGroup } from '../types';

export const shell = {
  path_removed: '✅ 已从 shell 配置文件中移除',
  shim_created: '✅ 已生成 vostrelk 启动脚本',
  shim_removed: '✅ 已删除 vostrelk 启动脚本',
} satisfies TextGroup;
