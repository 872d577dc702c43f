#!/usr/bin/env bash
# The display and keyring the real-window suites run under leave the user's own folders alone:
# with HOME at an empty folder and no XDG folder set, nothing may appear there.
# Exits 77 (skipped) when a part is missing, as the suites themselves do.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
home=$(mktemp -d "${TMPDIR:-/tmp}/vk-user-home-XXXXXX")
trap 'rm -rf "$home"' EXIT
env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME HOME="$home" \
  bash "$here/with-display.sh" bash "$here/with-keyring.sh" true
rc=$?
[ $rc -eq 0 ] || exit $rc
left=$(find "$home" -mindepth 1)
if [ -n "$left" ]; then
  echo "the test display or keyring wrote into the user's HOME:" >&2
  echo "$left" >&2
  exit 1
fi
