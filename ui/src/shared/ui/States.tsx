import type { ReactNode } from 'react';

interface StateProps {
  icon?: ReactNode;
  title: ReactNode;
  description?: ReactNode;
  action?: ReactNode;
  testId?: string;
}

export function EmptyState({ icon = '📭', title, description, action, testId }: StateProps) {
  return (
    <div className="ui-state" data-kind="empty" data-testid={testId}>
      <div className="ui-state-icon" aria-hidden>
        {icon}
      </div>
      <p className="ui-state-title">{title}</p>
      {description && <p>{description}</p>}
      {action}
    </div>
  );
}

export function ErrorState({ icon = '⚠️', title, description, action, testId }: StateProps) {
  return (
    <div className="ui-state" data-kind="error" role="alert" data-testid={testId}>
      <div className="ui-state-icon" aria-hidden>
        {icon}
      </div>
      <p className="ui-state-title">{title}</p>
      {description && <p>{description}</p>}
      {action}
    </div>
  );
}

export function Spinner({ children }: { children?: ReactNode }) {
  return (
    <span className="ui-spinner" role="status">
      {children}
    </span>
  );
}
