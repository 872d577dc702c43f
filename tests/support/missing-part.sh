# Sourced by the scripts that bring up what the real-window suites need (display, keyring,
# driver). A missing part skips the suite on a developer's machine (exit 77, which CTest counts
# as skipped); under CI=true it fails the run, since a green run must have opened a window.
# The message names the part either way.
missing_part() {
  if [ "${CI:-}" = true ]; then
    echo "$1 (required under CI=true: this run fails instead of skipping)" >&2
    exit 1
  fi
  echo "$1 (suite skipped)" >&2
  exit 77
}
