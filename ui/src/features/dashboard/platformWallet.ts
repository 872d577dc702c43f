// The built-in platform's figures as the chat launcher needs them. The token panel owns them; until it
// publishes its store here the platform counts as empty, so its chat is refused with the balance text.
export interface WalletView {
  balance: number;
  fragmentQuota: number;
  isFragmentActive: boolean;
  markConversed(): void;
  openFragmentDialog(): void;
}

const empty: WalletView = {
  balance: 0,
  fragmentQuota: 0,
  isFragmentActive: false,
  markConversed: () => undefined,
  openFragmentDialog: () => undefined,
};

let source: () => WalletView = () => empty;
export const platformWallet = () => source();
export function setWalletSource(fn: () => WalletView): void {
  source = fn;
}
