import type { TextGroup } from '../types';

export const config = {
  api_address: 'API地址',
  db_address: '数据库地址',
  db_name: '数据库名称',
  install_path: '安装路径',
  network_config: '网络配置',
  open_dir_failed: '打开目录失败: {error}',
  open_in_explorer: '在文件管理器中打开',
  reset_default: '重置默认',
  reset_log: '配置已重置为默认值',
  save_config: '保存配置',
  save_failed: '保存配置失败：{error}',
  saved_log: '配置已保存',
  saved_success: '配置已保存成功！',
  section_basic: '基础配置',
  section_database: '数据库配置',
  service_port: '服务端口',
  subtitle: '管理Vostrelk的运行参数和系统配置',
  title: '配置管理',
  work_directory: 'Vostrelk 工作目录',
} satisfies TextGroup;
