import type { ReactNode } from 'react';

interface Props {
  // The disclosure's own label, in the page's language.
  label: ReactNode;
  // What the other side said, as it said it; nothing is drawn without it.
  text?: string;
  testId?: string;
}

// A peer's own words (a provider's reply body, a transport error) stay behind a closed disclosure: the
// page says what went wrong in the user's language, and the raw text is one click away.
export function PeerDetail({ label, text, testId }: Props) {
  if (!text?.trim()) return null;
  return (
    <details className="ui-peer-detail" data-testid={testId}>
      <summary>{label}</summary>
      <pre>{text}</pre>
    </details>
  );
}
