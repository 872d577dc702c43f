import '../dashboard/dashboard.css';
import './help.css';

export function LinkCard(p: { icon: string; title: string; desc: string; onClick(): void; testId?: string }) {
  return (
    <button type="button" className="help-card" onClick={p.onClick} data-testid={p.testId}>
      <span className="help-card-icon" aria-hidden>
        {p.icon}
      </span>
      <span>
        <strong>{p.title}</strong>
        <small>{p.desc}</small>
      </span>
    </button>
  );
}
