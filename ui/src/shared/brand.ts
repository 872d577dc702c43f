// The build's own settings record: every edition-specific value comes from here. What the page
// shows in words is in the text tables: the product name is titlebar.app_title, the tagline
// menu.about_tagline, the note on service hours customer_service.off_hours_note.
export const BrandConfig = {
  edition: 'cn',
  brand: {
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
    ga4BaseUrl: 'https://www.google-analytics.com',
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
  },
  i18n: { enabled: false, defaultLanguage: 'zh-Hans', supportedLanguages: ['zh-Hans'] },
  features: ['vinfoUpdate', 'skillMarket'],
  tieredDeployEnabled: true,
  deploySources: { node: 'https://nodejs.org/dist', npm: 'https://registry.npmjs.org' },
};

// Service addresses the desktop layer publishes before the page starts (from the same environment
// overrides the back end reads); any that is absent keeps the built-in address above.
declare global {
  interface Window {
    __VK_SERVICES__?: Record<string, unknown>;
  }
}

export function applyServiceOverrides(o: Record<string, unknown> | undefined): void {
  if (!o) return;
  const text = (k: string): string | undefined =>
    typeof o[k] === 'string' && o[k] !== '' ? (o[k] as string) : undefined;
  const api = BrandConfig.api as Record<string, unknown>;
  for (const key of [
    'eventReportBaseUrl',
    'semInstallReportUrl',
    'cdnBaseUrl',
    'manifestApiUrl',
    'remoteConfigUrl',
    'vinfoUrl',
    'pelvaskApiBase',
    'tokenBridgeUrl',
    'tokenServiceUrl',
    'npmRegistry',
    'ga4BaseUrl',
  ]) {
    const v = text(key);
    if (v) api[key] = v;
  }
  const member = text('memberBaseUrl');
  if (member) BrandConfig.auth.memberBaseUrl = member;
  const node = text('nodeDistUrl');
  if (node) BrandConfig.deploySources.node = node;
  const npm = text('npmOfficialRegistry');
  if (npm) BrandConfig.deploySources.npm = npm;
  const site = text('websiteUrl');
  if (site) BrandConfig.website.officialUrl = site;
  // A GA4 stream needs both halves; the build itself names none.
  const ga4Id = text('ga4MeasurementId');
  const ga4Secret = text('ga4ApiSecret');
  if (ga4Id && ga4Secret)
    (BrandConfig as { ga4?: { measurementId: string; apiSecret: string } }).ga4 = {
      measurementId: ga4Id,
      apiSecret: ga4Secret,
    };
}

applyServiceOverrides(typeof window === 'undefined' ? undefined : window.__VK_SERVICES__);

export function hasFeature(name: string): boolean {
  return BrandConfig.features.includes(name);
}

export function isTieredDeployEnabled(): boolean {
  return BrandConfig.tieredDeployEnabled === true;
}
