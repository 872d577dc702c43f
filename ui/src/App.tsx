import { useEffect, useState } from 'react';
import { getVersion, hasBridge, invoke, listen } from './bridge/ipc';

// The start page: proves the bridge both ways until the real pages arrive.
export function App() {
  const [greeting, setGreeting] = useState('');
  const [version, setVersion] = useState('');
  const [lastEvent, setLastEvent] = useState('');

  useEffect(() => {
    if (!hasBridge()) return;
    invoke<string>('greet', { name: '开发者' }).then(setGreeting, (e) => setGreeting(`错误: ${String(e)}`));
    getVersion().then(setVersion, () => setVersion(''));
    let undo: (() => void) | undefined;
    let gone = false;
    listen<unknown>('tray-check-update', () => setLastEvent('tray-check-update')).then((u) => {
      if (gone) u();
      else undo = u;
    });
    return () => {
      gone = true;
      undo?.();
    };
  }, []);

  return (
    <main className="start">
      <img className="logo" src="/logo-192.png" alt="" width={96} height={96} />
      <h1>Vostrelk部署助手</h1>
      <p className="subtitle">一键部署、配置和管理 Vostrelk</p>
      <p data-testid="greeting" className="greeting">
        {greeting || (hasBridge() ? '正在连接后端…' : '桌面桥不可用')}
      </p>
      <p data-testid="version" className="version">{version && `v${version}`}</p>
      <p data-testid="last-event" className="event">{lastEvent}</p>
    </main>
  );
}
