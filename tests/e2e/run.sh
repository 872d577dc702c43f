#!/usr/bin/env bash
# Runs the end-to-end suite on a private display.
# Usage: run.sh APP_BINARY ARTIFACTS_DIR FAKES_DIR
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -d node_modules ] || ! command -v WebKitWebDriver >/dev/null; then
  echo "e2e: node_modules or WebKitWebDriver missing (scripts/install-deps.sh installs them)" >&2
  exit 77
fi
export VK_APP_BINARY="$1" VK_ARTIFACTS_DIR="$2" VK_FAKES_DIR="$3"
exec ../support/with-display.sh node --test --test-concurrency=1 --test-timeout=120000 ./*.test.mjs
