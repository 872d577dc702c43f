#!/usr/bin/env bash
# Runs a command under a private X server with a small window manager (openbox).
# Exits 77 (skipped) when the display tools are not installed; under CI=true that fails instead.
set -euo pipefail
. "$(dirname "$0")/missing-part.sh"
for tool in xvfb-run openbox xprop; do
  command -v "$tool" >/dev/null || missing_part "with-display: $tool missing (scripts/install-deps.sh installs it)"
done
exec xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp" bash -c '
  wmlog=$(mktemp)
  openbox --sm-disable >"$wmlog" 2>&1 &
  wm=$!
  # Ready once it lists what it supports (the tests activate windows); it sets that list after
  # its check window, and on a loaded machine both can take a while.
  for _ in $(seq 300); do
    xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_ACTIVE_WINDOW && break
    kill -0 $wm 2>/dev/null || break
    sleep 0.1
  done
  if ! xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_ACTIVE_WINDOW; then
    echo "with-display: the window manager did not start on $DISPLAY:" >&2
    cat "$wmlog" >&2
    kill $wm 2>/dev/null
    rm -f "$wmlog"
    exit 1
  fi
  rm -f "$wmlog"
  set +e
  "$@"
  rc=$?
  kill $wm 2>/dev/null
  exit $rc' with-display "$@"
