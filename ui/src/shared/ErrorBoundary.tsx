import { Component, type ErrorInfo, type ReactNode } from 'react';
import { t } from '../features/i18n/store';
import { FailureMessage } from './ui/FailureMessage';

interface State {
  error: Error | null;
}

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: Error): State {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    console.error('[ErrorBoundary] 组件渲染崩溃:', error.message, info.componentStack);
  }

  render() {
    if (!this.state.error) return this.props.children;
    return (
      <div className="error-boundary" role="alert">
        <h2>{t('common.render_error')}</h2>
        <FailureMessage testId="error-boundary-message" error={this.state.error.message || t('common.unknown_error')} />
        <button type="button" onClick={() => this.setState({ error: null })}>
          {t('common.retry')}
        </button>
      </div>
    );
  }
}
