import { useState } from 'react';
import { useT } from '../i18n/store';
import type { Provider } from './providerCatalogue';
import './provider.css';

// A missing image falls back to the first letter of the translated name.
export function ProviderLogo({ provider, size = 28 }: { provider: Provider; size?: number }) {
  const t = useT();
  const [broken, setBroken] = useState(false);
  const name = t(provider.nameKey);
  if (!provider.logo || broken) {
    return (
      <span className="pv-logo pv-logo-letter" style={{ width: size, height: size }} aria-hidden>
        {name.charAt(0).toUpperCase()}
      </span>
    );
  }
  return (
    <img
      className="pv-logo"
      data-invert={provider.darkInvert || undefined}
      src={provider.logo}
      alt=""
      width={size}
      height={size}
      onError={() => setBroken(true)}
    />
  );
}
