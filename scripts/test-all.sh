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

# The unit and runner suites once more, built with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/: always in CI, and on a developer's machine when VK_SANITIZE_TESTS=1 asks for it.
# A memory fault, a leak or undefined behaviour ends the process that made it, so the test fails.
if [ "${CI:-}" = true ] || [ "${VK_SANITIZE_TESTS:-0}" = 1 ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVK_SANITIZE=ON -DVK_BUILD_APP=OFF \
    "${launcher[@]}" >/dev/null
  cmake --build build-asan -j"$(nproc)" --target unit_tests ipc_tests ipc-runner
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j"$(nproc)" --timeout 600 -L '^(unit|ipc)$'
fi
