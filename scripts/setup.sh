#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need
# (scripts/install_packages.sh), then configures and builds. Safe to run
# again: it installs only what is missing. Arguments go to cmake's configure
# step as they are (values with blanks included).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

bash "$here/scripts/install_packages.sh"

build=${BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} ${CMAKE_EXTRA:-} "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
