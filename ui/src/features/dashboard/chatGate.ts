export interface PlatformWallet {
  isLoggedIn: boolean;
  balance: number;
  fragmentQuota: number;
  isFragmentActive: boolean;
  // "continue" was chosen once in this run of the application
  fragmentWarningDismissed: boolean;
}

export type PlatformGate = 'login_required' | 'fragment_warning' | 'insufficient' | 'ok';

// What the built-in platform needs before a chat may open.
export function platformChatGate(w: PlatformWallet): PlatformGate {
  if (!w.isLoggedIn) return 'login_required';
  const nearlyOut = (w.balance <= 0 && w.fragmentQuota > 0) || (w.balance > 0 && w.isFragmentActive);
  if (nearlyOut && !w.fragmentWarningDismissed) return 'fragment_warning';
  if (w.balance <= 0 && w.fragmentQuota <= 0) return 'insufficient';
  return 'ok';
}

export const BUILTIN_PLATFORM = 'builtin-platform';

export type TokenMode = 'platform' | 'custom_key';
export const tokenMode = (providerId: string | null): TokenMode =>
  providerId === BUILTIN_PLATFORM ? 'platform' : 'custom_key';

// A switch is reported only between the platform and an own key, and never for the first provider ever saved.
export function modeSwitch(
  before: string | null | undefined,
  after: string,
): { from_mode: TokenMode; to_mode: TokenMode } | null {
  if (!before) return null;
  const from = tokenMode(before);
  const to = tokenMode(after);
  return from === to ? null : { from_mode: from, to_mode: to };
}
