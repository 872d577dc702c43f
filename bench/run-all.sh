#!/usr/bin/env bash
# Builds and runs every benchmark, then repeats all their summary lines together.
# Usage: bash bench/run-all.sh [--pairs N] [--warmup N]   (defaults: 5 pairs after 1 warm-up)
# Needs the fixtures of tests/fakes/prepare.sh (scripts/install-deps.sh makes them).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/node-env.sh
vk_use_node
if [ ! -f ui/dist/index.html ]; then (cd ui && npm run build --silent); fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j4 --target download_bench node_install_bench deploy_road_bench cancel_bench log_mask_bench channels_status_bench \
  event_outbox_bench \
  startup-bench bench-app-first-ipc bench-bare-webview ipc-runner vostrelk-app fake-world
out=$(mktemp)
trap 'rm -f "$out"' EXIT

# A bench that fails (a display that did not start on a busy machine) is named and the others
# still run; the run ends non-zero after the summary.
failed=()
# Each bench's lines are followed by the 1-minute load at its start and at its end: on a busy
# machine the figures are noisy, and a reader must know how busy it was.
load1() { cut -d' ' -f1 /proc/loadavg; }
run() {
  echo "== $*" >&2
  local rc=0 before label=$1 a
  for a in "$@"; do case $a in *bench*) label=$(basename "$a"); break ;; esac; done
  before=$(load1)
  "$@" | tee -a "$out" || rc=$?
  printf 'LOAD   %-57s 1-minute load %s at the start, %s at the end\n' "$label" "$before" "$(load1)" | tee -a "$out"
  if [ "$rc" -ne 0 ]; then
    echo "FAILED (exit $rc): $*" >&2
    failed+=("$* (exit $rc)")
  fi
}
run build/bench/download_bench "$@"
run build/bench/node_install_bench "$@"
run build/bench/deploy_road_bench "$@"
run build/bench/cancel_bench "$@"
run build/bench/log_mask_bench "$@"
run build/bench/channels_status_bench "$@"
run build/bench/event_outbox_bench
# The window benches run the application as the real-window tests do: a private display, a
# session bus with a throwaway keyring, and (inside each bench) a private home against the fake world.
run bash tests/support/with-display.sh tests/support/with-keyring.sh build/bench/startup-bench "$@"
# The deploy page under a flood of tool lines, and the pages left idle.
run bash tests/support/with-display.sh tests/support/with-keyring.sh node bench/deploy_flood_bench.mjs
run bash tests/support/with-display.sh tests/support/with-keyring.sh node bench/idle_bench.mjs

# The executable users run, as the README's application command builds it.
release_size() {
  # Called as a condition, where set -e does not hold: each step says its own failure.
  bash scripts/build.sh --release >/dev/null || return
  local exe=build-release/src/desktop/gtk/vostrelk-app bytes
  bytes=$(stat -c %s "$exe") || return
  awk -v b="$bytes" 'BEGIN { mb = b / 1e6; printf "FIGURE %-57s %.1f MB%s\n", "executable (release, stripped, front end embedded)", mb, (mb <= 10 ? "  goal <= 10 MB met" : "  goal <= 10 MB MISSED") }'
}
run release_size

echo
echo "== summary"
grep -E '^(RATIO|FIGURE|CHECK|LOAD) ' "$out" || true
if [ ${#failed[@]} -gt 0 ]; then
  echo
  echo "== failed"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
