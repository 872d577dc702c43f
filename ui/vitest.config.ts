import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config';

export default mergeConfig(
  viteConfig,
  defineConfig({
    // The command-map test reads the back end's dispatcher table from the repository.
    server: { fs: { allow: ['..'] } },
    test: {
      environment: 'jsdom',
      include: ['src/**/*.test.{ts,tsx}'],
      setupFiles: ['src/test/setup.ts'],
      restoreMocks: true,
      testTimeout: 30000,
      // The set-up fetches every page's script the test file can reach; a busy machine needs a while.
      hookTimeout: 120000,
    },
  }),
);
