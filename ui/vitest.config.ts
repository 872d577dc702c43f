import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config';

// What the back end says of itself (`ipc-runner --describe`), read once a run for the contract
// tests; the runner is the one the build made, or the one VK_IPC_RUNNER names. Without it the
// tests that need it fail with this text instead of the description.
function describeBackend(): string {
  const runner = process.env.VK_IPC_RUNNER ?? fileURLToPath(new URL('../build/tests/ipc-runner', import.meta.url));
  try {
    return execFileSync(runner, ['--describe'], { encoding: 'utf8' });
  } catch (e) {
    return `no description from ${runner} (build it: cmake --build build --target ipc-runner): ${String(e)}`;
  }
}

export default mergeConfig(
  viteConfig,
  defineConfig({
    // The log-line test reads the back end's command sources from the repository.
    server: { fs: { allow: ['..'] } },
    test: {
      environment: 'jsdom',
      include: ['src/**/*.test.{ts,tsx}'],
      setupFiles: ['src/test/renders.ts', 'src/test/setup.ts'],
      restoreMocks: true,
      testTimeout: 30000,
      // The set-up fetches every page's script the test file can reach; a busy machine needs a while.
      hookTimeout: 120000,
      provide: { backendDescription: describeBackend() },
    },
  }),
);
