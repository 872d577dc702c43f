#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy: bug patterns, slow copies, the analyzers) on the C++ sources that
# differ from a base branch, uncommitted changes included, and fails on any finding.
#   scripts/check-tidy.sh [BASE]      BASE defaults to $VK_TIDY_BASE, else main
#   scripts/check-tidy.sh --all       every source of the build instead
# Where nothing differs from the base (on main itself, in CI's clone of it) or there is no base to
# compare with, it checks the sources changed in the recent history instead: the last 40 commits
# of the first-parent chain, newest first, at most 40 files, so a run on main checks what was last
# merged in minutes rather than the whole tree. A shallow clone checks what of that history it holds.
# The build's compile_commands.json says how each file compiles: build/ unless VK_BUILD_DIR names
# another. A changed header is checked through the source file of the same name beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P)
. tests/support/missing-part.sh
command -v clang-tidy >/dev/null || missing_part "tidy: clang-tidy missing (scripts/install-deps.sh installs it)"
build=${VK_BUILD_DIR:-build}
[ -f "$build/compile_commands.json" ] || missing_part "tidy: $build/compile_commands.json missing (configure the build first)"

# The sources the build compiles, as absolute paths.
mapfile -t known < <(python3 -c '
import json, os, sys
for e in json.load(open(sys.argv[1])):
    print(os.path.realpath(os.path.join(e["directory"], e["file"])))
' "$build/compile_commands.json" | sort -u)

candidates=()
if [ "${1:-}" = "--all" ]; then
  # The project's own sources; generated ones (the embedded front end) are left out.
  for f in "${known[@]}"; do
    case "$f" in "$root"/src/* | "$root"/tests/* | "$root"/bench/*) candidates+=("$f") ;; esac
  done
else
  base=${1:-${VK_TIDY_BASE:-main}}
  # A changed source as the file to check (a header through its source), once, in order.
  add_changed() {
    local f=$1 c
    case "$f" in
      *.cpp) c=$f ;;
      *.h) [ -f "${f%.h}.cpp" ] || return 0; c=${f%.h}.cpp ;;
      *) return 0 ;;
    esac
    # Only what the build compiles counts, so a removed file or one of a part left out uses no place.
    printf '%s\n' "${known[@]}" | grep -qxF "$root/$c" || return 0
    printf '%s\n' "${candidates[@]}" | grep -qxF "$root/$c" && return 0
    candidates+=("$root/$c")
  }
  recent=
  if ! git rev-parse --verify -q "$base^{commit}" >/dev/null; then
    echo "tidy: no branch or commit '$base' to compare with; checking the recent history" >&2
    recent=1
  elif ! fork=$(git merge-base "$base" HEAD 2>/dev/null); then
    echo "tidy: no history shared with '$base' (a shallow clone?); checking the recent history" >&2
    recent=1
  elif git diff --quiet "$fork" --; then
    echo "tidy: nothing differs from '$base'; checking the recent history"
    recent=1
  else
    while IFS= read -r f; do add_changed "$f"; done < <(git diff --name-only --diff-filter=ACMR "$fork" -- src tests bench)
  fi
  if [ -n "$recent" ]; then
    recent_commits=40
    recent_files=40
    # Uncommitted changes first, then each commit against its first parent. The walk stops at the
    # first commit whose parent this clone does not hold: the root, or a shallow clone's edge.
    while IFS= read -r f; do add_changed "$f"; done < <(git diff --name-only --diff-filter=ACMR HEAD -- src tests bench)
    seen=0
    while IFS= read -r c && [ ${#candidates[@]} -lt $recent_files ]; do
      git rev-parse --verify -q "$c^1^{commit}" >/dev/null || break
      while IFS= read -r f; do
        [ ${#candidates[@]} -lt $recent_files ] || break
        add_changed "$f"
      done < <(git diff --name-only --diff-filter=ACMR "$c^1" "$c" -- src tests bench)
      seen=$((seen + 1))
    done < <(git rev-list --first-parent --max-count=$recent_commits HEAD)
    echo "tidy: the C++ sources changed in the last $seen commit(s) and the working tree"
  fi
fi

# Only what the build compiles has a command line; a file of a part this build leaves out (the
# window code in a build without the application) is skipped.
files=()
for f in "${candidates[@]}"; do
  real=$(realpath -m "$f")
  if printf '%s\n' "${known[@]}" | grep -qxF "$real"; then files+=("$real"); fi
done
if [ ${#files[@]} -gt 0 ]; then mapfile -t files < <(printf '%s\n' "${files[@]}" | sort -u); fi
if [ ${#files[@]} -eq 0 ]; then
  echo "tidy: no changed C++ source to check"
  exit 0
fi
echo "tidy: checking ${#files[@]} file(s) with ${JOBS:-3} job(s)"
# GCC's flags in the compile commands that clang does not know are no finding.
printf '%s\0' "${files[@]}" |
  xargs -0 -n1 -P"${JOBS:-3}" clang-tidy -p "$build" --quiet --warnings-as-errors='*' \
    --extra-arg=-Wno-unknown-warning-option ||
  {
    echo "tidy: findings above (mend them, or leave a check out in .clang-tidy with the reason)" >&2
    exit 1
  }
