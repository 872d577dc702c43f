import { useEffect } from 'react';
import { applyTheme, useTheme } from './theme';

// Keeps "system" in step with the operating system's colour scheme.
export function ThemeFollower() {
  const theme = useTheme();
  useEffect(() => {
    if (theme !== 'system' || typeof window.matchMedia !== 'function') return;
    const mq = window.matchMedia('(prefers-color-scheme: dark)');
    const onChange = () => applyTheme('system');
    mq.addEventListener?.('change', onChange);
    return () => mq.removeEventListener?.('change', onChange);
  }, [theme]);
  return null;
}
