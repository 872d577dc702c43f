// The built-in platform's store (token panel) registers its operations here, so the sign-in flow can
// refresh it without importing the panel; until it registers, the calls do nothing.
export interface TokenStoreOps {
  resetState(): void;
  clearToken(): Promise<unknown>;
  checkToken(): Promise<unknown>;
  fetchBalance(): Promise<unknown>;
  fetchModels(): Promise<unknown>;
  fetchPurchaseHistory(memberId?: number): Promise<unknown>;
}

const idle: TokenStoreOps = {
  resetState: () => undefined,
  clearToken: () => Promise.resolve(),
  checkToken: () => Promise.resolve(),
  fetchBalance: () => Promise.resolve(),
  fetchModels: () => Promise.resolve(),
  fetchPurchaseHistory: () => Promise.resolve(),
};

let ops: TokenStoreOps = idle;
export function registerTokenStore(o: TokenStoreOps | null): void {
  ops = o ?? idle;
}
export const tokenStore = (): TokenStoreOps => ops;
