export type PortStatus = 'idle' | 'checking' | 'available' | 'switched' | 'invalid';

// What the user has chosen and typed in step 4; cleared with the provider.
export interface ConfigSelection {
  providerId: string | null;
  choiceId: string | null;
  apiKey: string;
  endpoint: string;
  model: string;
  chosenModel: string;
  extra: Record<string, string>;
  contextWindow: string;
  maxTokens: string;
}

export interface ConfigState extends ConfigSelection {
  error: string;
  errorDetail: string;
  busy: boolean;
  portStatus: PortStatus;
  // The user picked a provider themselves: the guided tour has no point any more.
  userChose: boolean;
  // The security notice waits for the user's answer before the confirm goes on.
  securityConfirm: boolean;
}

export function emptySelection(): ConfigSelection {
  return {
    providerId: null,
    choiceId: null,
    apiKey: '',
    endpoint: '',
    model: '',
    chosenModel: '',
    extra: {},
    contextWindow: '',
    maxTokens: '',
  };
}

export function initialConfig(): ConfigState {
  return {
    ...emptySelection(),
    error: '',
    errorDetail: '',
    busy: false,
    portStatus: 'idle',
    userChose: false,
    securityConfirm: false,
  };
}
