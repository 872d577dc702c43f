#!/usr/bin/env bash
# Runs the end-to-end suite under a private X server with a small window manager.
# Usage: run.sh APP_BINARY ARTIFACTS_DIR FAKES_DIR
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -d node_modules ] || ! command -v WebKitWebDriver >/dev/null || ! command -v xvfb-run >/dev/null; then
  echo "e2e: node_modules, WebKitWebDriver or xvfb-run missing (scripts/install-deps.sh installs them)" >&2
  exit 77
fi
export VK_APP_BINARY="$1" VK_ARTIFACTS_DIR="$2" VK_FAKES_DIR="$3"
exec xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp" bash -c '
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
  node --test --test-concurrency=1 --test-timeout=120000 ./*.test.mjs
  rc=$?
  kill $wm 2>/dev/null || true
  exit $rc'
