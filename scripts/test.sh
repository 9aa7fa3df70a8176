#!/usr/bin/env bash
# Runs every test: set-up and build, then the whole ctest suite.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
build=${BUILD_DIR:-$here/build}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
cd "$build"
ctest --output-on-failure -j"$(nproc)" | tee -a "$log"

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
asan=${ASAN_BUILD_DIR:-$here/build-asan}
cmake -S "$here" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLET_SANITIZE=ON \
  -DQUILLET_BUILD_GUI=OFF >/dev/null
cmake --build "$asan" -j"$(nproc)"
(cd "$asan" && ctest --output-on-failure -j"$(nproc)") | tee -a "$log"

# Each fuzz target for a few seconds, from its committed seeds.
bash "$here/fuzz/run.sh" "${FUZZ_SECONDS:-5}"

# One closing line for both ctest runs.
read -r failed total < <(sed -nE 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+)/\1 \2/p' "$log" |
  awk '{f += $1; t += $2} END {print f + 0, t + 0}')
echo "ctest: $((total - failed)) passed, $failed failed"
