// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and
// run npm run texts:zh-hant instead of editing this file.
import type { TextGroup } from '../types';

export const home = {
  deploy_button: '一鍵部署',
  feature_auto_pc: '自動操作電腦',
  feature_more: '更多能力等你探索',
  feature_organize_files: '整理檔案',
  feature_remote_phone: '手機遠端指揮',
  feature_track_trend: '追蹤熱點趨勢',
  feature_web_report: '網頁生成報告',
  hero_highlight: 'AI 私人助理',
  hero_title: '真正能幹活的',
  slogan_1: '一句話，電腦自己動起來',
  slogan_2: '檔案整理、報告撰寫，交給它',
  slogan_3: '本機執行，資料不出門',
  slogan_4: '無需命令列，幾分鐘完成部署',
  slogan_5: '接入常用聊天工具，隨時隨地下指令',
  slogan_6: '國內網路友好，安裝快人一步',
  version_info: '版本 {version}',
} satisfies TextGroup;
