import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useT } from '../i18n/store';
import type { PlatformModel } from './tokenApi';
import { ratioLabel } from './tokenRules';
import './token.css';

const PANEL_W = 192;

function scrollParent(el: HTMLElement | null): HTMLElement | Window {
  for (let p = el?.parentElement; p; p = p.parentElement) {
    const o = getComputedStyle(p).overflowY;
    if (o === 'auto' || o === 'scroll') return p;
  }
  return window;
}

export function ModelRatioBadge({ model }: { model: PlatformModel }) {
  const t = useT();
  const ref = useRef<HTMLSpanElement>(null);
  const [pos, setPos] = useState<{ top: number; left: number } | null>(null);
  const r = ratioLabel(model);

  useEffect(() => {
    if (!pos) return;
    const target = scrollParent(ref.current);
    const hide = () => setPos(null);
    target.addEventListener('scroll', hide, { passive: true });
    return () => target.removeEventListener('scroll', hide);
  }, [pos]);

  if (!r) return null;
  const show = () => {
    if (!r.tiered || !ref.current) return;
    const b = ref.current.getBoundingClientRect();
    const top = b.top > 100 ? b.top - 104 : b.bottom + 4;
    const centred = b.left + b.width / 2 - PANEL_W / 2;
    const left = Math.max(8, Math.min(centred, window.innerWidth - PANEL_W - 8));
    setPos({ top, left });
  };
  return (
    <span
      ref={ref}
      className="tk-ratio"
      data-tiered={r.tiered || undefined}
      onMouseEnter={show}
      onMouseLeave={() => setPos(null)}
    >
      {r.label}
      {pos &&
        createPortal(
          <div className="tk-tier-panel" style={{ top: pos.top, left: pos.left, width: PANEL_W }} role="tooltip">
            <strong>{t('platform.tiered_billing_title')}</strong>
            {(model.tiers ?? []).map((tier) => (
              <div key={tier.label} className="tk-tier-row">
                <span>{tier.label}</span>
                <span>×{tier.input_ratio}</span>
              </div>
            ))}
            <p className="tk-muted">{t('platform.tiered_billing_hint')}</p>
          </div>,
          document.body,
        )}
    </span>
  );
}
