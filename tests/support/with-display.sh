#!/usr/bin/env bash
# Runs a command under a private X server with a small window manager (openbox).
# The server takes the first free display number itself (-displayfd), so suites that start at
# the same moment each get their own display.
# Exits 77 (skipped) when the display tools are not installed; under CI=true that fails instead.
set -euo pipefail
. "$(dirname "$0")/missing-part.sh"
for tool in Xvfb openbox xprop; do
  command -v "$tool" >/dev/null || missing_part "with-display: $tool missing (scripts/install-deps.sh installs it)"
done
dir=$(mktemp -d "${TMPDIR:-/tmp}/vk-display-XXXXXX")
xvfb= wm=
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap "exit 143" TERM
trap "exit 130" INT
Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
xvfb=$!
# The number arrives once the server listens; on a loaded machine that can take a while.
for _ in $(seq 600); do
  [ -s "$dir/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$dir/display" ]; then
  echo "with-display: the X server did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' <"$dir/display")"
unset XAUTHORITY
openbox --sm-disable >"$dir/wm.log" 2>&1 &
wm=$!
# Ready once it lists what it supports (the tests activate windows); it sets that list after
# its check window, and on a loaded machine both can take a while.
for _ in $(seq 300); do
  xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_ACTIVE_WINDOW && break
  kill -0 "$wm" 2>/dev/null || break
  sleep 0.1
done
if ! xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_ACTIVE_WINDOW; then
  echo "with-display: the window manager did not start on $DISPLAY:" >&2
  cat "$dir/wm.log" >&2
  exit 1
fi
set +e
"$@"
rc=$?
exit $rc
