import type { TextGroup } from '../types';

export const modelAdvanced: TextGroup = {
  context_window: 'Context window size',
  context_window_hint: 'The most tokens the model can handle at once (1024 - 2048000)',
  context_window_invalid: 'The context window must be a whole number from 1024 to 2048000',
  loading: 'Reading the advanced settings...',
  max_tokens: 'Max output tokens',
  max_tokens_exceeds_context: 'Max output tokens cannot exceed the context window size',
  max_tokens_hint: 'The most tokens one reply may produce (1 - 2048000)',
  max_tokens_invalid: 'Max output tokens must be a whole number from 1 to 2048000',
  placeholder_empty: 'Empty for the default',
  save: 'Save advanced settings',
  save_failed: 'Could not save the advanced settings: {error}',
  save_success: 'Advanced settings saved',
  title: 'Advanced settings',
};
