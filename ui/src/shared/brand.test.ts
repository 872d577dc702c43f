import { describe, expect, it } from 'vitest';
import { applyServiceOverrides, BrandConfig } from './brand';

describe('service overrides from the desktop layer', () => {
  it('replaces only addresses that are given as non-empty text', () => {
    const before = BrandConfig.api.cdnBaseUrl;
    applyServiceOverrides({
      eventReportBaseUrl: 'http://127.0.0.1:4100',
      memberBaseUrl: 'http://127.0.0.1:4101/apiv2',
      cdnBaseUrl: '',
      vinfoUrl: 42,
      nodeDistUrl: 'http://127.0.0.1:4102/dist',
    });
    expect(BrandConfig.api.eventReportBaseUrl).toBe('http://127.0.0.1:4100');
    expect(BrandConfig.auth.memberBaseUrl).toBe('http://127.0.0.1:4101/apiv2');
    expect(BrandConfig.deploySources.node).toBe('http://127.0.0.1:4102/dist');
    expect(BrandConfig.api.cdnBaseUrl).toBe(before);
    expect(typeof BrandConfig.api.vinfoUrl).toBe('string');
  });
});
