#!/usr/bin/env bash
# Runs the end-to-end suite on a private display.
# Usage: run.sh APP_BINARY ARTIFACTS_DIR FAKES_DIR [TEST_FILE]  (every test file without TEST_FILE)
set -euo pipefail
cd "$(dirname "$0")"
. ../support/missing-part.sh
[ -d node_modules ] || missing_part "e2e: tests/e2e/node_modules missing (scripts/install-deps.sh installs it)"
command -v WebKitWebDriver >/dev/null ||
  missing_part "e2e: WebKitWebDriver missing (scripts/install-deps.sh installs webkit2gtk-driver)"
export VK_APP_BINARY="$1" VK_ARTIFACTS_DIR="$2" VK_FAKES_DIR="$3"
if [ $# -ge 4 ]; then files=("$4"); else files=(./*.test.mjs); fi
# The fake world for the real-window tests: one process serving every outside peer on 127.0.0.1.
export VK_FAKE_WORLD="${VK_FAKE_WORLD:-}"
# The application keeps the user token in the session's secret service: a throwaway keyring.
exec ../support/with-display.sh ../support/with-keyring.sh node --test --test-concurrency=1 --test-timeout=1140000 "${files[@]}"
