import { BrandConfig } from '../../shared/brand';
import { openExternalUrl } from '../frame/frameService';

export const openGuide = () => openExternalUrl(BrandConfig.website.guideUrl);
export const openWebsite = () => openExternalUrl(BrandConfig.website.officialUrl);
export const openMail = () => openExternalUrl(`mailto:${BrandConfig.customerService.email}`);

export function serviceHours(): string | null {
  const h = BrandConfig.customerService.serviceHours;
  return h ? `${h.weekday} / ${h.weekend}` : null;
}

export const supportsMail = () => (BrandConfig.customerService.channels as string[]).includes('email');

export function websiteHost(): string {
  try {
    return new URL(BrandConfig.website.officialUrl).host;
  } catch {
    return BrandConfig.website.officialUrl;
  }
}
