import { useEffect } from 'react';
import { Toaster as Sonner, toast } from 'sonner';
import { useTheme } from '../features/frame/theme';
import { toasterMounted } from './toast';

export function Toaster() {
  const theme = useTheme();
  // Runs after sonner's own effect has subscribed to new toasts.
  useEffect(() => toasterMounted(toast), []);
  // The document class already follows the system; sonner gets the resolved theme.
  const resolved =
    theme === 'system' ? (document.documentElement.classList.contains('dark') ? 'dark' : 'light') : theme;
  return <Sonner position="bottom-center" theme={resolved} richColors duration={4000} />;
}
