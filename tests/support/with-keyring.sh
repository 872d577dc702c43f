#!/usr/bin/env bash
# Runs a command on a private session bus that serves a throwaway, unlocked keyring: the
# secret service the application keeps the user token in. The bus starts no services of its
# own, the keyring lives in one temporary folder, and both are gone afterwards.
# Exits 77 (skipped) when the tools are not installed; under CI=true that fails instead.
set -euo pipefail
. "$(dirname "$0")/missing-part.sh"
for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
  command -v "$tool" >/dev/null || missing_part "with-keyring: $tool missing (scripts/install-deps.sh installs it)"
done
root=$(mktemp -d "${TMPDIR:-/tmp}/vk-keyring-XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -m 700 "$root/home" "$root/data" "$root/run"
# No service folders: a call to the secret service before the keyring is up must fail, not
# start a second daemon that would keep its keyrings in the user's own HOME.
cat >"$root/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$root/run</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
set +e
env -u DBUS_SESSION_BUS_ADDRESS VK_KEYRING_ROOT="$root" \
  dbus-run-session --config-file="$root/bus.conf" -- bash -c '
  root=$VK_KEYRING_ROOT
  unset VK_KEYRING_ROOT
  # The unlock password only ever exists on this pipe.
  head -c 24 /dev/urandom | base64 | HOME=$root/home XDG_DATA_HOME=$root/data XDG_RUNTIME_DIR=$root/run \
    gnome-keyring-daemon --foreground --unlock --components=secrets >"$root/daemon.log" 2>&1 &
  daemon=$!
  # A fresh keyring must take a secret in its default collection without any prompt.
  probe() {
    printf probe | timeout 10 secret-tool store --label=vk-probe vk-probe 1 2>/dev/null &&
      [ "$(timeout 10 secret-tool lookup vk-probe 1 2>/dev/null)" = probe ] &&
      timeout 10 secret-tool clear vk-probe 1 2>/dev/null
  }
  ready=
  for _ in $(seq 100); do
    if probe; then ready=1; break; fi
    kill -0 $daemon 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$ready" ]; then
    echo "with-keyring: the keyring did not take a secret without a prompt:" >&2
    cat "$root/daemon.log" >&2
    kill $daemon 2>/dev/null
    exit 1
  fi
  "$@"
  rc=$?
  kill $daemon 2>/dev/null
  wait $daemon 2>/dev/null
  exit $rc' with-keyring "$@"
rc=$?
exit $rc
