import type { TextGroup } from '../types';

export const home = {
  deploy_button: '一键部署',
  feature_auto_pc: '自动操作电脑',
  feature_more: '更多能力等你探索',
  feature_organize_files: '整理文件',
  feature_remote_phone: '手机远程指挥',
  feature_track_trend: '追踪热点趋势',
  feature_web_report: '网页生成报告',
  hero_highlight: 'AI 私人助理',
  hero_title: '真正能干活的',
  slogan_1: '一句话，电脑自己动起来',
  slogan_2: '文件整理、报告撰写，交给它',
  slogan_3: '本机运行，数据不出门',
  slogan_4: '无需命令行，几分钟完成部署',
  slogan_5: '接入常用聊天工具，随时随地下指令',
  slogan_6: '国内网络友好，安装快人一步',
  version_info: '版本 {version}',
} satisfies TextGroup;
