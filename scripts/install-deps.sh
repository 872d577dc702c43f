#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine (as root).
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libcurl4-openssl-dev nlohmann-json3-dev libssl-dev libarchive-dev libzstd-dev libbrotli-dev
  libspdlog-dev libfmt-dev libgtest-dev libgmock-dev googletest libcpp-httplib-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libsecret-1-dev
  xvfb xauth openbox webkit2gtk-driver fonts-noto-cjk fonts-noto-color-emoji imagemagick x11-utils xdotool
  lsof procps psmisc zstd curl openssl ca-certificates
  pigz libarchive-tools xterm
  dbus gnome-keyring libsecret-tools
)

missing=()
# The machine image brings Node.js and npm; Debian's own are the fallback.
command -v npm >/dev/null 2>&1 || PACKAGES+=(nodejs npm)
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -q
  apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
fi

# Front-end and test packages from the npm registry.
for dir in ui tests/e2e tests/fakes/node; do
  if [ -f "$dir/package-lock.json" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
if [ -x tests/fakes/prepare.sh ]; then
  tests/fakes/prepare.sh
fi
