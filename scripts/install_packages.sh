#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need. Safe
# to run again: it installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev nlohmann-json3-dev
  qt6-base-dev qt6-translations-l10n xvfb xauth librsvg2-bin
  dbus at-spi2-core python3-gi gir1.2-atspi-2.0
  fonts-ipafont-gothic fonts-noto-cjk fonts-vlgothic fontconfig fonts-dejavu-core
  dpkg-dev file lintian man-db desktop-file-utils
  gdisk fdisk dosfstools mtools util-linux
  e2fsprogs
  clang libclang-rt-14-dev
  libfuse3-dev fuse3
  pkexec
  strace
  qemu-utils
  ccache
  libxxhash-dev
  libnbd-dev qemu-system-common
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
