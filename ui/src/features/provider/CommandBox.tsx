import { useT } from '../i18n/store';
import { copyText } from './providerService';

// The tool's own sign-in command, to copy or to run in a terminal.
export function CommandBox({ command, onOpenTerminal }: { command: string; onOpenTerminal?: () => void }) {
  const t = useT();
  return (
    <div className="pv-command">
      <code data-testid="onboard-command">{command}</code>
      <button type="button" className="pv-ghost" onClick={() => void copyText(command)}>
        {t('common.copy')}
      </button>
      {onOpenTerminal && (
        <button type="button" className="primary" onClick={onOpenTerminal}>
          {t('wizard.open_terminal')}
        </button>
      )}
    </div>
  );
}
