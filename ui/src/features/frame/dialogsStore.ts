import { create } from 'zustand';

export type FrameDialog = 'about' | 'customer_service' | null;

interface DialogsState {
  open: FrameDialog;
  actions: { show(d: Exclude<FrameDialog, null>): void; close(): void };
}

const useDialogsStore = create<DialogsState>((set) => ({
  open: null,
  actions: {
    show: (open) => set({ open }),
    close: () => set({ open: null }),
  },
}));

export const useOpenFrameDialog = () => useDialogsStore((s) => s.open);
export const useFrameDialogActions = () => useDialogsStore((s) => s.actions);
export const resetFrameDialogs = () => useDialogsStore.setState({ open: null });
