// Placeholder until the token panel lands; the AI-model tab already renders it under the built-in platform.
export function PlatformBalanceCard() {
  return null;
}
