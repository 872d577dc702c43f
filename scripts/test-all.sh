#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test. Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The Node.js the install script brought when the machine's is too old.
. scripts/node-env.sh
vk_use_node
bash scripts/build.sh
# Window and end-to-end suites bring their own display (see tests/window, tests/e2e).
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
