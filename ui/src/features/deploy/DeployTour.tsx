import { useEffect } from 'react';
import { driver } from 'driver.js';
import 'driver.js/dist/driver.css';
import { useT } from '../i18n/store';
import { useDeployStore } from './deployStore';
import { tourClosed, tourShown, tourWanted } from './deployTour';

// Points a first-time user at the provider field; renders nothing itself.
export function DeployTour() {
  const t = useT();
  useEffect(() => {
    if (!tourWanted()) return;
    let tour: ReturnType<typeof driver> | null = null;
    const timer = setTimeout(() => {
      if (useDeployStore.getState().config.userChose || !tourWanted()) return;
      tour = driver({
        overlayColor: '#000',
        overlayOpacity: 0.6,
        stagePadding: 8,
        stageRadius: 12,
        allowClose: true,
        showButtons: ['next', 'close'],
        doneBtnText: t('tour.done'),
        popoverClass: 'cfg-tour',
        onDestroyed: tourClosed,
        steps: [
          {
            element: '[data-testid="provider-select"]',
            popover: {
              title: t('tour.deploy_title'),
              description: t('tour.deploy_desc'),
            },
          },
        ],
      });
      tourShown();
      tour.drive();
    }, 600);
    return () => {
      clearTimeout(timer);
      tour?.destroy();
    };
  }, [t]);
  return null;
}
