import { create } from 'zustand';

export type ToastKind = 'success' | 'error' | 'info' | 'warning';
export interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
}

interface ToastState {
  toasts: Toast[];
  actions: { show(kind: ToastKind, text: string): void; dismiss(id: number): void };
}

let nextId = 1;
const useToastStore = create<ToastState>((set) => ({
  toasts: [],
  actions: {
    show: (kind, text) => {
      const id = nextId++;
      set((s) => ({ toasts: [...s.toasts, { id, kind, text }] }));
      setTimeout(() => set((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) })), 4000);
    },
    dismiss: (id) => set((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) })),
  },
}));

export const useToasts = () => useToastStore((s) => s.toasts);
export const toast = {
  success: (t: string) => useToastStore.getState().actions.show('success', t),
  error: (t: string) => useToastStore.getState().actions.show('error', t),
  info: (t: string) => useToastStore.getState().actions.show('info', t),
  warning: (t: string) => useToastStore.getState().actions.show('warning', t),
};
export const resetToasts = () => useToastStore.setState({ toasts: [] });
