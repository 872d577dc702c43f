#!/usr/bin/env bash
# Runs a command under a private X server with a small window manager (openbox).
# Exits 77 (skipped) when the display tools are not installed.
set -euo pipefail
if ! command -v xvfb-run >/dev/null || ! command -v openbox >/dev/null; then
  echo "with-display: xvfb-run or openbox missing (scripts/install-deps.sh installs them)" >&2
  exit 77
fi
exec xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp" bash -c '
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
  set +e
  "$@"
  rc=$?
  kill $wm 2>/dev/null
  exit $rc' with-display "$@"
