// Publishes the platform's figures to the dashboard's chat launcher, which reads them before a chat.
import { setWalletSource } from '../dashboard/platformWallet';
import { tokenActions, tokenState, useTokenStore } from './tokenStore';

setWalletSource(() => {
  const s = tokenState();
  return {
    balance: s.balance,
    fragmentQuota: s.fragmentQuota,
    isFragmentActive: s.isFragmentActive,
    markConversed: () => tokenActions().markConversed(),
    openFragmentDialog: () => tokenActions().openFragmentDialog(),
  };
});

// Merging is offered only when there is a fragment token to merge.
export const useCanMerge = () => useTokenStore((s) => s.fragmentTokens.length > 0);
