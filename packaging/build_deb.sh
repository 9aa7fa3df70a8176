#!/usr/bin/env bash
# The recipe of the Debian packages: an optimised build with Debian's
# hardening flags (fortify, stack protector, PIE, full RELRO, bind-now) and
# without the tests, then `cpack -G DEB`. The packages land in BUILD_DIR/package.
# Usage: build_deb.sh [BUILD_DIR]   (default: build-deb in the source tree)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$source_dir/build-deb}

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
# CMake passes CPPFLAGS nowhere by itself; _FORTIFY_SOURCE lives there.
cxxflags="$(flags CPPFLAGS) $(flags CXXFLAGS)"
ldflags=$(flags LDFLAGS)

cmake -S "$source_dir" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -DQUILLET_BUILD_TESTS=OFF \
  "-DCMAKE_CXX_FLAGS=$cxxflags" \
  "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -rf "$build/package"
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/package/*.deb
