// Placeholder until the provider wizard lands; the dashboard's AI-model tab hosts it with these properties.
export interface ProviderWizardProps {
  onClose: () => void;
  onComplete?: (config: unknown) => void;
  preselectedProvider?: unknown;
  preselectedAuthMethod?: unknown;
  prefillCredentials?: { apiKey?: string; baseUrl?: string; modelId?: string };
  source?: 'dashboard' | 'recommendation';
  gatewayPort?: number;
}

export function ProviderWizard(_props: ProviderWizardProps) {
  return null;
}
