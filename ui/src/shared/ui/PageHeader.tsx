import type { ReactNode } from 'react';
import { Link } from 'react-router-dom';
import './PageHeader.css';

// The head of a page reached from outside the dashboard: a way back home, the title and one line.
export function PageHeader({ back, title, subtitle }: { back: ReactNode; title: ReactNode; subtitle?: ReactNode }) {
  return (
    <>
      <Link to="/" className="page-back">
        ← {back}
      </Link>
      <header className="page-head">
        <h1>{title}</h1>
        {subtitle && <p>{subtitle}</p>}
      </header>
    </>
  );
}
