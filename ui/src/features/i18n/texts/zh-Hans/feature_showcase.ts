import type { TextGroup } from '../types';

export const featureShowcase = {
  auto_browse: '自动浏览网页',
  auto_install_software: '自动安装软件',
  auto_music: '播放音乐',
  batch_email: '批量发送邮件',
  batch_image: '批量处理图片',
  cloud_sync: '云端同步文件',
  code_deploy: '代码部署上线',
  data_backup: '数据定时备份',
  news_tracker: '新闻热点追踪',
  organize_desktop: '整理桌面文件',
  remote_control: '手机远程控制',
  smart_reminder: '智能日程提醒',
  smart_uninstall: '智能卸载清理',
  stock_tracker: '股票行情追踪',
  video_convert: '视频格式转换',
  work_report: '自动写工作周报',
} satisfies TextGroup;
