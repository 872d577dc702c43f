// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and
// run npm run texts:zh-hant instead of editing this file.
import type { TextGroup } from '../types';

export const help = {
  contact_support: '聯絡客服',
  contact_support_desc: '聯絡技術客服獲取一對一支援',
  expert_ai_config: 'AI服務設定代辦',
  expert_ai_config_desc: '代為設定AI平臺接入參數並驗證連通',
  expert_env_setup: '執行環境搭建',
  expert_env_setup_desc: '從零搭建完整執行環境',
  expert_network: '網路問題診斷',
  expert_network_desc: '排查下載失敗、API超時、連接埠佔用等網路問題',
  expert_remote_deploy: '遠端桌面協助部署',
  expert_remote_deploy_desc: '專家遠端代操作完成安裝部署',
  expert_subtitle: '（一次性增值服務）',
  expert_title: '專家遠端服務',
  expert_troubleshoot: '部署故障排查修復',
  expert_troubleshoot_desc: '排查部署失敗、服務異常等問題並修復',
  expert_voice_guide: '一對一語音指導',
  expert_voice_guide_desc: '全程語音通話陪同指導',
  need_more_help: '需要更多幫助？',
  online_service: '線上客服',
  subtitle: '遇到問題？這裡有教程、客服與專家服務',
  title: '幫助中心',
  tutorial: '使用教程',
  tutorial_desc: '從安裝到精通，手把手教您快速上手 Vostrelk',
  website: '官方網站',
  website_desc: '造訪 {host} 瞭解更多',
} satisfies TextGroup;
