import type { ReactNode } from 'react';

interface CardProps {
  title?: ReactNode;
  subtitle?: ReactNode;
  actions?: ReactNode;
  className?: string;
  testId?: string;
  children?: ReactNode;
}

export function Card({ title, subtitle, actions, className, testId, children }: CardProps) {
  return (
    <section className={`ui-card${className ? ` ${className}` : ''}`} data-testid={testId}>
      {(title || actions) && (
        <header className="ui-card-head">
          <div>
            {title && <h3 className="ui-card-title">{title}</h3>}
            {subtitle && <p className="ui-card-sub">{subtitle}</p>}
          </div>
          {actions && <div className="ui-card-actions">{actions}</div>}
        </header>
      )}
      {children}
    </section>
  );
}
