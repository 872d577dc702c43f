// First: React's scheduler picks how it posts its tasks when it is loaded.
import './shared/taskQueue';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { invoke } from './bridge/ipc';
import { askPcidEarly, deviceStartEnded } from './features/app/appStore';
import { echoBackendLog } from './features/frame/logEcho';
import { applyTheme, storedTheme } from './features/frame/theme';
import { textsBeforeFirstPaint } from './features/i18n/store';
import { afterFirstFrame } from './shared/firstFrame';
import { prefetchParts } from './shared/lazyPart';
import './shared/ui/tokens.css';
import './styles.css';

void echoBackendLog();
applyTheme(storedTheme());
void afterFirstFrame()
  .then(() => import('./features/frame/editContextMenu'))
  .then((m) => m.setupEditContextMenu());

let devtools = false;
void afterFirstFrame().then(() =>
  invoke('is_devtools_enabled').then(
    (v) => (devtools = v === true),
    () => undefined,
  ),
);
window.addEventListener('keydown', (e) => {
  const devKey = e.key === 'F12' || (e.ctrlKey && e.shiftKey && ['I', 'J', 'C'].includes(e.key.toUpperCase()));
  if (!devKey) return;
  e.preventDefault();
  if (devtools) console.info('developer tools requested');
});

const root = document.getElementById('root')!;
// The popup has no device start-up.
if (!location.hash.startsWith('#/popup')) askPcidEarly();
if (location.hash.startsWith('#/popup')) root.classList.add('popup-window');
else if (navigator.userAgent.includes('Mac OS X')) root.classList.add('macos-window');

const start = () => {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  // The other pages' scripts are fetched once the device start-up has let the window go: until then
  // nothing can be clicked, and their fetching and compiling would only hold the overlay up.
  prefetchParts(deviceStartEnded);
};
// A start language other than the master waits for its table, so the first screen never shows
// keys; should the table not arrive, the window still opens.
const texts = textsBeforeFirstPaint();
if (texts) void texts.then(start, start);
else start();
