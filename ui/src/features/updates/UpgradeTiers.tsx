import { logLineText, useLanguage, useT } from '../i18n/store';
import { useUpgradeStages } from './cliUpgradeStore';
import { tierLine } from './upgradeStages';

// The install's step and a line per tier. After a failure (`tried`) it lists what was tried.
export function UpgradeTiers({ tried = false }: { tried?: boolean }) {
  const t = useT();
  const language = useLanguage();
  const s = useUpgradeStages();
  if (tried && !s.tiers.length) return null;
  return (
    <div className="upd-tiers" data-testid="cli-upgrade-tiers">
      {tried ? (
        <h4>{t('cli_upgrade.tried')}</h4>
      ) : (
        s.step && <p className="upd-step">{logLineText(s.step, language)}</p>
      )}
      {s.tiers.length > 0 && (
        <ul>
          {s.tiers.map((x) => (
            <li key={x.tier} data-outcome={tried && x.outcome === 'done' ? 'failed' : x.outcome}>
              {tierLine(x, t, tried)}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
