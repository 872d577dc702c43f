import { useEffect, type CSSProperties } from 'react';
import { Toaster as Sonner, toast } from 'sonner';
import { useTheme } from '../features/frame/theme';
import { toasterMounted } from './toast';

// Toasts sit in the middle of the title bar, the one strip of every page that holds no control
// (the window buttons and the bar's actions stay clear on either side), so a toast never lies over
// a button the user may want while it shows.
// A modal dialog turns the page's pointer events off; the toasts stay pressable, for their 详情.
const REGION: CSSProperties = {
  '--width': 'min(440px, calc(100vw - 240px))',
  pointerEvents: 'auto',
} as CSSProperties;
const COMPACT: CSSProperties = { padding: '6px var(--space-3)', minHeight: 32, fontSize: 'var(--fs-s)' };

export function Toaster() {
  const theme = useTheme();
  // Runs after sonner's own effect has subscribed to new toasts.
  useEffect(() => toasterMounted(toast), []);
  // The document class already follows the system; sonner gets the resolved theme.
  const resolved =
    theme === 'system' ? (document.documentElement.classList.contains('dark') ? 'dark' : 'light') : theme;
  return (
    <Sonner
      position="top-center"
      offset={{ top: 4 }}
      gap={4}
      style={REGION}
      toastOptions={{ style: COMPACT }}
      theme={resolved}
      richColors
      duration={4000}
    />
  );
}
