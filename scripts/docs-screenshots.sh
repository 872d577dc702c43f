#!/usr/bin/env bash
# Writes the README's pictures (docs/screenshots/wizard.png and dashboard.png, each also in dark as
# -dark.png) by running the real-window road against the local fakes as far as the dashboard.
# Usage: scripts/docs-screenshots.sh [BUILD_DIR]  (default ./build, made by scripts/build.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out="$root/docs/screenshots"
mkdir -p "$out"
rm -f "$out"/{wizard,dashboard}{,-dark}.png
VK_DOCS_SHOTS="$out" VK_ROAD_UNTIL=dashboard-running VK_FAKE_WORLD="$build/tests/fake_world/fake-world" \
  bash "$root/tests/e2e/run.sh" "$build/src/desktop/gtk/vostrelk-app" "$build/artifacts" "$root/tests/fakes" \
  "$root/tests/e2e/road.test.mjs"
for f in wizard wizard-dark dashboard dashboard-dark; do
  [ -s "$out/$f.png" ] || { echo "docs-screenshots: $out/$f.png was not written" >&2; exit 1; }
done
echo "docs-screenshots: written to $out"
