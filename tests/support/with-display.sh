#!/usr/bin/env bash
# Runs a command under a private X server with a small window manager (openbox).
# The server takes the first free display number itself (-displayfd), so suites that start at
# the same moment each get their own display.
# A server of another suite that is just ending can still remove the socket of the number it
# gave up after ours has taken it, so the display counts as ours only once a client has reached
# it and the window manager runs on it; otherwise the start is tried again.
# Exits 77 (skipped) when the display tools are not installed; under CI=true that fails instead.
set -euo pipefail
. "$(dirname "$0")/missing-part.sh"
for tool in Xvfb openbox xprop; do
  command -v "$tool" >/dev/null || missing_part "with-display: $tool missing (scripts/install-deps.sh installs it)"
done
dir=$(mktemp -d "${TMPDIR:-/tmp}/vk-display-XXXXXX")
xvfb= wm=
# Either may have ended already (a window manager that lost its display ends at once): under set -e
# a failed kill or wait would end this script instead of letting the start be tried again.
stop_display() {
  if [ -n "$wm" ]; then
    kill "$wm" 2>/dev/null || true
    wait "$wm" 2>/dev/null || true
  fi
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  xvfb= wm=
  return 0
}
cleanup() {
  stop_display
  rm -rf "$dir"
}
trap cleanup EXIT
trap "exit 143" TERM
trap "exit 130" INT

# Starts the server and the window manager once; returns non-zero with the reason in $dir/why.
start_display() {
  : >"$dir/display"
  Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  xvfb=$!
  # The number arrives once the server listens; on a loaded machine that can take a while.
  for _ in $(seq 600); do
    [ -s "$dir/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$dir/display" ]; then
    { echo "the X server did not start:"; cat "$dir/xvfb.log"; } >"$dir/why"
    return 1
  fi
  export DISPLAY=":$(tr -d '[:space:]' <"$dir/display")"
  unset XAUTHORITY
  local reached=
  for _ in $(seq 100); do
    if xprop -root _NET_SUPPORTED >/dev/null 2>&1; then reached=1; break; fi
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$reached" ]; then
    { echo "no client reached the X server on $DISPLAY:"; cat "$dir/xvfb.log"; } >"$dir/why"
    return 1
  fi
  # The window manager keeps its log and caches under the display's own folder, not the user's.
  mkdir -p "$dir/wm/config" "$dir/wm/cache" "$dir/wm/data"
  HOME="$dir/wm" XDG_CONFIG_HOME="$dir/wm/config" XDG_CACHE_HOME="$dir/wm/cache" XDG_DATA_HOME="$dir/wm/data" \
    openbox --sm-disable >"$dir/wm.log" 2>&1 &
  wm=$!
  # Ready once it lists what it supports (the tests activate windows); it sets that list after
  # its check window, and on a loaded machine both can take a while.
  for _ in $(seq 300); do
    xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_ACTIVE_WINDOW && return 0
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.1
  done
  { echo "the window manager did not start on $DISPLAY:"; cat "$dir/wm.log"; } >"$dir/why"
  return 1
}

started=
for attempt in 1 2 3 4 5; do
  if start_display; then started=1; break; fi
  echo "with-display: attempt $attempt: $(cat "$dir/why")" >&2
  stop_display
  sleep 0.5
done
[ -n "$started" ] || exit 1
set +e
"$@"
rc=$?
exit $rc
