#!/usr/bin/env bash
# A window manager that loses its display at once (a server of another suite removed the socket
# of the number ours took) makes the display start be tried again, not the suite fail.
# Exits 77 (skipped) when a part is missing, as the suites themselves do.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/missing-part.sh"
command -v openbox >/dev/null || missing_part "display_retry: openbox missing (scripts/install-deps.sh installs it)"
stage=$(mktemp -d "${TMPDIR:-/tmp}/vk-display-retry-XXXXXX")
trap 'rm -rf "$stage"' EXIT
real=$(command -v openbox)
cat >"$stage/openbox" <<EOS
#!/bin/sh
if [ ! -e "$stage/once" ]; then : >"$stage/once"; echo "stand-in: lost the display" >&2; exit 1; fi
exec "$real" "\$@"
EOS
chmod +x "$stage/openbox"
PATH="$stage:$PATH" bash "$here/with-display.sh" true
rc=$?
[ -e "$stage/once" ] || { echo "the stand-in window manager never ran" >&2; exit 1; }
exit $rc
