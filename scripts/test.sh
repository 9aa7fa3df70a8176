#!/usr/bin/env bash
# Runs every test: set-up and build, then the whole ctest suite.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
build=${BUILD_DIR:-$here/build}
cd "$build"
ctest --output-on-failure -j"$(nproc)"

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
asan=${ASAN_BUILD_DIR:-$here/build-asan}
cmake -S "$here" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLET_SANITIZE=ON \
  -DQUILLET_BUILD_GUI=OFF >/dev/null
cmake --build "$asan" -j"$(nproc)"
(cd "$asan" && ctest --output-on-failure -j"$(nproc)")

# Each fuzz target for a few seconds, from its committed seeds.
bash "$here/fuzz/run.sh" "${FUZZ_SECONDS:-5}"
