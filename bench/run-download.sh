#!/usr/bin/env bash
# Builds and runs the download benchmark; prints the time and memory ratios.
# Usage: bench/run-download.sh [--big-mib N] [--small-mib N] [--dir DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target download_bench >/dev/null
exec build/bench/download_bench "$@"
