import { create } from 'zustand';

interface DeployingState {
  deploying: boolean;
  actions: { setDeploying(v: boolean): void };
}

export const useDeployingStore = create<DeployingState>((set) => ({
  deploying: false,
  actions: { setDeploying: (deploying) => set({ deploying }) },
}));

export const useDeploying = () => useDeployingStore((s) => s.deploying);
export const useDeployingActions = () => useDeployingStore((s) => s.actions);
