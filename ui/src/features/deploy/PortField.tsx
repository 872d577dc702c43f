import { useEffect, useState } from 'react';
import { useT } from '../i18n/store';
import { useAppStore } from '../app/appStore';
import { changePort } from './configStep';
import { portFromInput } from './configRules';
import { useConfigState } from './deployStore';

export function PortField() {
  const t = useT();
  const port = useAppStore((s) => s.vostrelkConfig.gatewayPort);
  const status = useConfigState().portStatus;
  const [text, setText] = useState(String(port));
  // A port set by the step (the configured one, or a switch away from a taken one) replaces the text;
  // a field that holds no port keeps what was typed, so the user sees what to mend.
  useEffect(() => {
    if (status !== 'checking' && status !== 'invalid' && portFromInput(text) !== port) setText(String(port));
  }, [port, status, text]);
  return (
    <div className="cfg-field">
      <label className="cfg-label" htmlFor="cfg-port">
        {t('deploy.config_gateway_port')}
      </label>
      <div className="cfg-port">
        <input
          id="cfg-port"
          data-testid="gateway-port"
          type="number"
          min={1}
          max={65535}
          value={text}
          onChange={(e) => {
            setText(e.target.value);
            void changePort(e.target.value);
          }}
        />
        <span className="cfg-port-status" data-testid="port-status" data-status={status}>
          {status === 'checking' && t('deploy.config_port_checking')}
          {status === 'available' && t('deploy.config_port_available', { port })}
          {status === 'switched' && t('deploy.config_port_switched', { port })}
          {status === 'invalid' && t('deploy.config_port_invalid')}
        </span>
      </div>
      <span className="hint">{t('deploy.config_port_hint')}</span>
    </div>
  );
}
