#!/usr/bin/env bash
# Runs every test: set-up and build, the whole ctest suite, then each fuzz
# target for a few seconds. Compiler warnings are errors here
# (QUILLET_WERROR), so none reaches the main branch. CI runs the suite once
# more under the sanitizers (scripts/test_sanitized.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
# -g1: line tables are all a failing test's backtrace needs; a test file
# compiles about a fifth faster than with full debug information.
BUILD_DIR=$build BUILD_TYPE=RelWithDebInfo bash "$here/scripts/setup.sh" -DQUILLET_WERROR=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
echo "test.sh: set-up and build: $SECONDS s"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Twice as many cases as cores: many wait on flushes, loop devices, child
# processes and locks rather than compute.
(cd "$build" && ctest --output-on-failure -j"$(($(nproc) * 2))") | tee "$log"
echo "test.sh: with the suite: $SECONDS s"

# Each fuzz target from its committed seeds, built with the sanitizers.
bash "$here/fuzz/run.sh" "${FUZZ_SECONDS:-5}"

bash "$here/scripts/ctest_summary.sh" "$log"
echo "test.sh: $SECONDS s in all"
