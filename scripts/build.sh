#!/usr/bin/env bash
# Configures and builds everything into build/ (front end included when ui/ exists).
#   --release   only the application, optimised and stripped, into build-release/
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/node-env.sh
vk_use_node
if [ -f ui/package.json ]; then
  (cd ui && npm run build --silent)
fi
if [ "${1:-}" = "--release" ]; then
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVK_BUILD_TESTS=OFF >/dev/null
  cmake --build build-release -j"$(nproc)" --target vostrelk-app
  exit 0
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
