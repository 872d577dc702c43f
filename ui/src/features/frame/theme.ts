import { create } from 'zustand';
import { readText, StorageKeys, writeText } from '../../shared/storage';

export type Theme = 'light' | 'dark' | 'system';

export function storedTheme(): Theme {
  const v = readText(StorageKeys.theme);
  return v === 'light' || v === 'dark' ? v : 'system';
}

function systemDark(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: dark)').matches;
}

export function applyTheme(theme: Theme): void {
  const dark = theme === 'dark' || (theme === 'system' && systemDark());
  document.documentElement.classList.toggle('dark', dark);
}

interface ThemeState {
  theme: Theme;
  actions: { choose(t: Theme): void };
}

export const useThemeStore = create<ThemeState>((set) => ({
  theme: storedTheme(),
  actions: {
    choose: (theme) => {
      writeText(StorageKeys.theme, theme);
      applyTheme(theme);
      set({ theme });
    },
  },
}));

export const useTheme = () => useThemeStore((s) => s.theme);
export const useThemeActions = () => useThemeStore((s) => s.actions);
