import { readText, removeText, StorageKeys, writeText } from '../../shared/storage';

const intOf = (key: string): number => Number.parseInt(readText(key) ?? '0', 10) || 0;

// The saved sign-in: the way, the user token and its expiry. Reads are synchronous because the
// device start-up decides on them before anything else runs.
export const vault = {
  loginWay: (): number => intOf(StorageKeys.loginWay),
  token: (): string => readText(StorageKeys.userToken) ?? '',
  expiry: (): number => intOf(StorageKeys.tokenExpireTime),
  saveLoginWay: (way: number) => writeText(StorageKeys.loginWay, String(way)),
  saveToken: (token: string, expiry: number) => {
    writeText(StorageKeys.userToken, token);
    writeText(StorageKeys.tokenExpireTime, String(expiry));
  },
  clear: () => {
    for (const k of [StorageKeys.loginWay, StorageKeys.userToken, StorageKeys.tokenExpireTime]) removeText(k);
  },
};
