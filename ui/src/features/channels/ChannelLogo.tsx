import { useState } from 'react';

// The platform's logo, or its initial on a tile while the image is missing.
export function ChannelLogo({ id, src, size = 40 }: { id: string; src?: string; size?: number }) {
  const [broken, setBroken] = useState(false);
  if (!src || broken)
    return (
      <span className="ch-logo ch-logo-tile" style={{ width: size, height: size }} aria-hidden>
        {id.charAt(0).toUpperCase()}
      </span>
    );
  return (
    <img className="ch-logo" src={src} width={size} height={size} alt="" aria-hidden onError={() => setBroken(true)} />
  );
}
