#!/usr/bin/env bash
# Runs every test: set-up and build, then the whole ctest suite. Compiler
# warnings are errors here (QUILLET_WERROR), so none reaches the main branch.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
CMAKE_EXTRA="-DQUILLET_WERROR=ON ${CMAKE_EXTRA:-}" bash "$here/scripts/setup.sh"
build=${BUILD_DIR:-$here/build}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
cd "$build"
ctest --output-on-failure -j"$(nproc)" | tee -a "$log"
echo "test.sh: set-up, build and suite: $SECONDS s"

# The whole suite again, the dialog's tests included, built with
# AddressSanitizer and UndefinedBehaviorSanitizer. The dialog's tests run
# once here, offscreen: the X server runs (whose libraries leak, for
# LeakSanitizer) and the Debian package (which would hold sanitized programs)
# are checked in the main build only. Warnings stay
# warnings here: GCC's analysis under the sanitizers reports false positives,
# and the main build already fails on every real one.
asan=${ASAN_BUILD_DIR:-$here/build-asan}
# The dialog is named outright: a build-asan made before holds it off in its cache.
# -O1 -g1, as the sanitizers' authors advise: line tables are all a report
# needs, and the build takes about 40 % less time than with -O2 -g.
cmake -S "$here" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLET_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DQUILLET_BUILD_GUI=ON >/dev/null
cmake --build "$asan" -j"$(nproc)"
(cd "$asan" && ctest --output-on-failure -j"$(nproc)" -LE package -E '^qt_dialog_(test\.xvfb.*|atspi)$') | tee -a "$log"
echo "test.sh: with the sanitized build and suite: $SECONDS s"

# Each fuzz target for a few seconds, from its committed seeds.
bash "$here/fuzz/run.sh" "${FUZZ_SECONDS:-5}"

# One closing line for both ctest runs.
read -r failed total < <(sed -nE 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+)/\1 \2/p' "$log" |
  awk '{f += $1; t += $2} END {print f + 0, t + 0}')
echo "ctest: $((total - failed)) passed, $failed failed"
echo "test.sh: $SECONDS s in all"
