// The build's own settings record: every edition-specific value comes from here.
export const BrandConfig = {
  edition: 'cn',
  brand: {
    productName: 'Vostrelk部署助手',
    installerDisplayName: 'Vostrelk部署助手',
    tagline: '真正能干活的AI私人助理',
    companyName: 'Rivoxen',
    bundleId: 'com.vostrelk.app',
    registryCompany: 'Rivoxen',
  },
  auth: { mode: 'qrcode_login', memberBaseUrl: 'https://member.rivoxen.example/apiv2' },
  api: {
    eventReportBaseUrl: 'http://report.rivoxen.example',
    cdnBaseUrl: 'https://cdn.rivoxen.example/dizive/revirizirer/',
    remoteConfigUrl: 'https://cfg.rivoxen.example/api/int_vostrelktool_cfg.json',
    manifestApiUrl: 'https://cfg.rivoxen.example/api/int_vostrelktool_manifest_std_zst.json',
    vinfoUrl: 'https://cfg.rivoxen.example/api/vinfo',
    vinfoProductKeys: {
      'win-x64': 'vostrelktool-windows',
      'darwin-x64': 'vostrelktool-mac-x64',
      'darwin-arm64': 'vostrelktool-mac-aarch64',
    } as Record<string, string>,
    semInstallReportUrl: 'https://report.rivoxen.example/api/behavior/clientinstall',
    pelvaskApiBase: 'https://pelvask.example/api/v1',
    npmRegistry: 'https://registry.npmmirror.com',
    tokenServiceUrl: 'https://ai.rivoxen.example',
    tokenBridgeUrl: 'https://bridge.rivoxen.example',
  },
  ids: { appId: 701, defaultUnionId: 1111, devDefaultUnionId: 8888 },
  website: {
    officialUrl: 'https://www.rivoxen.example/vostrelk',
    guideUrl: 'https://www.rivoxen.example/vostrelk/guide',
    agreementUrl: 'https://www.rivoxen.example/agreement',
    licenseUrl: 'https://www.rivoxen.example/license',
  },
  // The maker's own web hosts: links to them carry the user's language.
  ownHosts: ['www.rivoxen.example', 'rivoxen.example'],
  customerService: {
    channels: ['qq', 'wechat'],
    qq: '800000000',
    wechat: 'rivoxen-service',
    email: 'support@rivoxen.example',
    serviceHours: { weekday: '09:00-21:00', weekend: '10:00-18:00' } as
      { weekday: string; weekend: string } | undefined,
    offHoursNote: '非服务时间请留言，我们会尽快回复。',
  },
  i18n: { enabled: false, defaultLanguage: 'zh-Hans', supportedLanguages: ['zh-Hans'] },
  features: ['vinfoUpdate', 'skillMarket'],
  tieredDeployEnabled: true,
  deploySources: { node: 'https://nodejs.org/dist', npm: 'https://registry.npmjs.org' },
};

export function hasFeature(name: string): boolean {
  return BrandConfig.features.includes(name);
}

export function isTieredDeployEnabled(): boolean {
  return BrandConfig.tieredDeployEnabled === true;
}
