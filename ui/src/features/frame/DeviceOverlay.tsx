import { useAppStateMachine, useDeviceLoading } from '../app/appStore';
import { useT } from '../i18n/store';

export function DeviceOverlay() {
  const t = useT();
  const state = useAppStateMachine();
  const loading = useDeviceLoading();
  if (state !== 'INIT' || !loading) return null;
  return (
    <div className="device-overlay" data-testid="device-overlay">
      <div className="spinner" />
      <p>{t('global.init_device')}</p>
    </div>
  );
}
