import { useEffect } from 'react';
import { DeviceOverlay } from './DeviceOverlay';
import { loadPlatform } from './frameService';

export function GlobalLayer() {
  useEffect(() => {
    void loadPlatform();
  }, []);
  return <DeviceOverlay />;
}
