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

  it('turns the GA4 relay on only when both halves of a stream are given', () => {
    const ga4 = () => (BrandConfig as { ga4?: unknown }).ga4;
    applyServiceOverrides({ ga4MeasurementId: 'G-TEST' });
    expect(ga4()).toBeUndefined();
    applyServiceOverrides({ ga4MeasurementId: 'G-TEST', ga4ApiSecret: 'ga4-secret' });
    expect(ga4()).toEqual({ measurementId: 'G-TEST', apiSecret: 'ga4-secret' });
    delete (BrandConfig as { ga4?: unknown }).ga4;
  });
});
