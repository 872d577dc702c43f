import { driver } from 'driver.js';
import 'driver.js/dist/driver.css';
import { useEffect } from 'react';
import { dashboardTourPlan, tourDismissed, tourGoConfigure, tourShown } from './tourFlow';

const SHOW_AFTER_MS = 1000;

// Renders nothing: points once at the AI-model tab for users who have not met the built-in platform.
export function DashboardTour() {
  useEffect(() => {
    let gone = false;
    let done = false;
    let tour: ReturnType<typeof driver> | null = null;
    const timer = setTimeout(async () => {
      try {
        const plan = await dashboardTourPlan();
        if (!plan || gone) return;
        tour = driver({
          overlayColor: 'rgba(0, 0, 0, 0.6)',
          overlayOpacity: 1,
          stagePadding: 8,
          stageRadius: 12,
          allowClose: true,
          showButtons: ['next', 'close'],
          nextBtnText: plan.button,
          onNextClick: () => {
            done = true;
            tourGoConfigure();
            tour?.destroy();
          },
          onDestroyed: () => {
            if (!done) tourDismissed();
          },
          steps: [
            {
              element: '[data-testid="tab-aimodel"]',
              popover: { title: plan.title, description: plan.description },
            },
          ],
        });
        tourShown();
        tour.drive();
      } catch (e) {
        console.warn('[tour]', e);
      }
    }, SHOW_AFTER_MS);
    return () => {
      gone = true;
      done = true;
      clearTimeout(timer);
      tour?.destroy();
    };
  }, []);
  return null;
}
