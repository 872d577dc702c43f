export type ProviderCategory = 'cloud' | 'selfhosted' | 'custom';
export type Compatibility = 'openai' | 'anthropic';

export interface ExtraField {
  key: string;
  label: string;
  placeholder: string;
  required: boolean;
  type: 'url' | 'text';
}

export interface AuthMethod {
  choiceId: string;
  choiceLabel: string;
  choiceHint?: string;
  method: string;
  provider: string;
  cliFlag?: string;
  optionKey?: string;
  baseUrl?: string;
  interactiveOnly?: boolean;
  directConfig?: boolean;
  extraFields?: ExtraField[];
  registerUrl?: string;
  apiKeyUrl?: string;
}

export interface ProviderRow {
  id: string;
  nameKey: string;
  category: ProviderCategory;
  compatibility: Compatibility;
  logo: string;
  darkInvert?: boolean;
  free?: boolean;
  hint: string;
  cnRecommended?: boolean;
  cnOrder?: number;
  registerUrl?: string;
  apiKeyUrl?: string;
  defaultEndpoint?: string;
  authMethods: AuthMethod[];
}

// The sorted view marks the recommended rows for the pickers.
export interface Provider extends ProviderRow {
  recommended: boolean;
}

export interface CatalogueModel {
  id: string;
  name: string;
  reasoning?: boolean;
  ctx?: number;
}

export interface DocumentAuthMethod {
  method: string;
  provider: string;
  choiceLabel: string;
  cliFlag?: string;
  optionKey?: string;
  choiceHint?: string;
  interactiveOnly?: boolean;
  directConfig?: boolean;
  defaultModel?: string;
  baseUrl?: string;
}

export interface DocumentEntry {
  authMethods: Record<string, DocumentAuthMethod>;
  defaultModel?: string;
  endpoints?: Record<string, string>;
  models?: CatalogueModel[];
}
