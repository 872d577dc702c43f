import { invoke } from '../../bridge/ipc';
import { readText, removeText, StorageKeys, writeText } from '../../shared/storage';

const intOf = (key: string): number => Number.parseInt(readText(key) ?? '0', 10) || 0;

// The token is a credential: it lives in the system's credential store, the way and the expiry in
// local storage. The store is read once, before the device start-up decides on a restore; from
// then on the token is answered from memory, so the reads stay synchronous.
const NAME = { name: StorageKeys.userToken };
let token = '';
let loading: Promise<void> | undefined;
// Bumped by every save and clear: a start-up read that answers after one of them is stale.
let version = 0;
// Store calls run one after another, so a sign-out right after a sign-in removes what was written.
let queue: Promise<unknown> = Promise.resolve();

function inTurn<T>(op: () => Promise<T>): Promise<T> {
  const next = queue.then(op, op);
  queue = next.catch(() => undefined);
  return next;
}

const storeWrite = (secret: string) =>
  inTurn(() => invoke('credential_store_write', { ...NAME, secret })).then(() => undefined);
const storeRemove = () => inTurn(() => invoke('credential_store_remove', NAME)).then(() => undefined);

async function readOnce(): Promise<void> {
  const seen = version;
  // An earlier version kept the token in local storage: move it over, then forget the copy.
  const legacy = readText(StorageKeys.userToken);
  if (legacy) {
    token = legacy;
    try {
      await storeWrite(legacy);
      removeText(StorageKeys.userToken);
    } catch (e) {
      // kept where it was: the next start-up tries again
      console.warn('[vault] 迁移登录凭据失败:', e);
    }
    return;
  }
  let stored = '';
  try {
    stored = (await inTurn(() => invoke('credential_store_read', NAME))) ?? '';
  } catch (e) {
    // an unreadable store counts as signed out
    console.warn('[vault] 读取登录凭据失败:', e);
  }
  if (seen === version) token = stored;
}

export const vault = {
  // Reads the store the first time; later calls share that read.
  load: (): Promise<void> => (loading ??= readOnce()),
  loginWay: (): number => intOf(StorageKeys.loginWay),
  token: (): string => token,
  expiry: (): number => intOf(StorageKeys.tokenExpireTime),
  saveLoginWay: (way: number) => writeText(StorageKeys.loginWay, String(way)),
  saveToken: (next: string, expiry: number): Promise<void> => {
    version++;
    token = next;
    writeText(StorageKeys.tokenExpireTime, String(expiry));
    return storeWrite(next).catch((e) => console.warn('[vault] 保存登录凭据失败:', e));
  },
  clear: (): Promise<void> => {
    version++;
    token = '';
    for (const k of [StorageKeys.loginWay, StorageKeys.userToken, StorageKeys.tokenExpireTime]) removeText(k);
    return storeRemove().catch((e) => console.warn('[vault] 删除登录凭据失败:', e));
  },
};

export function resetVaultForTests(): void {
  token = '';
  loading = undefined;
  version = 0;
  queue = Promise.resolve();
}
