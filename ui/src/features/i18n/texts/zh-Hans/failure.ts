import type { TextGroup } from '../types';

// What went wrong, said in the user's words; the peer's own text stays behind 详情.
export const failure: TextGroup = {
  checksum: '文件校验未通过，下载的文件可能已损坏',
  config_unreadable: '无法读取 Gateway 配置文件',
  connect: '无法连接到服务器',
  cut: '下载中断，文件不完整',
  disk_full: '磁盘空间不足',
  http: '服务器返回错误 ({status})',
  not_found: '服务器上没有找到所需的文件 (404)',
  permission: '没有访问权限',
  resolve: '无法解析服务器地址',
  still_listening: 'Gateway 仍在监听端口 {port}，服务没有停下',
  timeout: '连接超时',
  unknown: '发生了意外错误',
  unreadable_reply: '服务器返回的内容无法识别',
};
