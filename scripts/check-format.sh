#!/usr/bin/env bash
# Fails when a C++ file of the tree is not as .clang-format lays it out, naming the files.
# With --fix it lays them out instead.
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/support/missing-part.sh
command -v clang-format >/dev/null || missing_part "format: clang-format missing (scripts/install-deps.sh installs it)"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h')
else
  mapfile -t files < <(find src tests bench -name '*.cpp' -o -name '*.h' | grep -v node_modules)
fi
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
# Spread over the processors: one file after another took minutes on a busy machine.
mapfile -t bad < <(printf '%s\0' "${files[@]}" |
  xargs -0 -n 16 -P "$(nproc)" sh -c 'for f; do clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"; done' _ |
  sort)
if [ ${#bad[@]} -gt 0 ]; then
  printf 'format: not as .clang-format lays it out (scripts/check-format.sh --fix):\n' >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
