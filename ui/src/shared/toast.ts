import { createElement } from 'react';
import type { toast as SonnerToast } from 'sonner';
import { create } from 'zustand';
import { t } from '../features/i18n/store';
import { describeFailure } from './failure';
import { PeerDetail } from './ui/PeerDetail';

export type ToastKind = 'success' | 'error' | 'info' | 'warning';
export interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
  // The raw text behind the toast's closed 详情, when there is one.
  detail?: string;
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

function show(kind: ToastKind, text: string, detail?: string): void {
  const id = nextId++;
  useToastStore.setState((s) => ({ toasts: [...s.toasts, { id, kind, text, ...(detail && { detail }) }] }));
  const description = detail
    ? createElement(PeerDetail, { label: t('common.details'), text: detail, testId: 'toast-detail' })
    : undefined;
  draw((sonner) => sonner[kind](text, { id, duration: DURATION_MS, description }));
  setTimeout(() => useToastStore.setState((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) })), DURATION_MS);
}

export const useToasts = () => useToastStore((s) => s.toasts);
export const shownToasts = () => useToastStore.getState().toasts;
export const toast = {
  success: (text: string) => show('success', text),
  error: (text: string, detail?: string) => show('error', text, detail),
  info: (text: string) => show('info', text),
  warning: (text: string) => show('warning', text),
  // A failure as the user reads it: `sentence` makes our words from the cause, read from `raw`
  // ("删除失败: {error}"), and the raw text itself goes behind 详情.
  failure: (raw: string, sentence: (cause: string) => string = (cause) => cause) => {
    const f = describeFailure(raw);
    show('error', sentence(f.cause), f.detail);
  },
};
export const resetToasts = () => {
  useToastStore.setState({ toasts: [] });
  waiting = [];
  draw((sonner) => sonner.dismiss());
};
