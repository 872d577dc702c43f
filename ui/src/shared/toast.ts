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

// The drawing library is not in the first script: until the Toaster has mounted (it has
// subscribed by then, so none is lost) toasts wait, in the order they were shown; after that
// they are drawn at once.
type Drawer = typeof SonnerToast;
let drawer: Drawer | null = null;
let waiting: ((d: Drawer) => void)[] = [];
const draw = (fn: (d: Drawer) => void) => (drawer ? fn(drawer) : waiting.push(fn));
export const toasterMounted = (d: Drawer) => {
  drawer = d;
  const queued = waiting;
  waiting = [];
  queued.forEach((fn) => fn(d));
};

const DURATION_MS = 4000;
let nextId = 1;

function show(kind: ToastKind, text: string): void {
  const id = nextId++;
  useToastStore.setState((s) => ({ toasts: [...s.toasts, { id, kind, text }] }));
  draw((sonner) => sonner[kind](text, { id, duration: DURATION_MS }));
  setTimeout(() => useToastStore.setState((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) })), DURATION_MS);
}

export const useToasts = () => useToastStore((s) => s.toasts);
export const shownToasts = () => useToastStore.getState().toasts;
export const toast = {
  success: (t: string) => show('success', t),
  error: (t: string) => show('error', t),
  info: (t: string) => show('info', t),
  warning: (t: string) => show('warning', t),
};
export const resetToasts = () => {
  useToastStore.setState({ toasts: [] });
  waiting = [];
  draw((sonner) => sonner.dismiss());
};
