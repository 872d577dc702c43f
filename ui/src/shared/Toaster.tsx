import { Toaster as Sonner } from 'sonner';
import { useTheme } from '../features/frame/theme';

export function Toaster() {
  const theme = useTheme();
  // The document class already follows the system; sonner gets the resolved theme.
  const resolved =
    theme === 'system' ? (document.documentElement.classList.contains('dark') ? 'dark' : 'light') : theme;
  return <Sonner position="bottom-center" theme={resolved} richColors duration={4000} />;
}
