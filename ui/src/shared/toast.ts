import type { toast as SonnerToast } from 'sonner';
import { create } from 'zustand';

export type ToastKind = 'success' | 'error' | 'info' | 'warning';
export interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
}

// Sonner draws the toasts; the short record of what was shown lets tests and pages ask for it.
interface ToastState {
  toasts: Toast[];
}
const useToastStore = create<ToastState>(() => ({ toasts: [] }));

// The drawing library is not in the first script: toasts wait for the Toaster to mount (it has
// subscribed by then, so none is lost) and are drawn in the order they were shown.
let drawerReady: (s: typeof SonnerToast) => void = () => undefined;
const drawer = new Promise<typeof SonnerToast>((ok) => (drawerReady = ok));
export const toasterMounted = (s: typeof SonnerToast) => drawerReady(s);

const DURATION_MS = 4000;
let nextId = 1;

function show(kind: ToastKind, text: string): void {
  const id = nextId++;
  useToastStore.setState((s) => ({ toasts: [...s.toasts, { id, kind, text }] }));
  void drawer.then((sonner) => sonner[kind](text, { id, duration: DURATION_MS }));
  setTimeout(() => useToastStore.setState((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) })), DURATION_MS);
}

export const useToasts = () => useToastStore((s) => s.toasts);
export const toast = {
  success: (t: string) => show('success', t),
  error: (t: string) => show('error', t),
  info: (t: string) => show('info', t),
  warning: (t: string) => show('warning', t),
};
export const resetToasts = () => {
  useToastStore.setState({ toasts: [] });
  void drawer.then((sonner) => sonner.dismiss());
};
