import type { FakeBridge } from './fakeBridge';

// The back end's credential commands over a map, for tests that follow a secret through the store.
export function withCredentialStore(bridge: FakeBridge): Map<string, string> {
  const secrets = new Map<string, string>();
  bridge.on('credential_store_read', (a) => secrets.get(String(a.name)) ?? '');
  bridge.on('credential_store_write', (a) => void secrets.set(String(a.name), String(a.secret)));
  bridge.on('credential_store_remove', (a) => void secrets.delete(String(a.name)));
  return secrets;
}
