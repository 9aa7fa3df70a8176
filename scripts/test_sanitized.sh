#!/usr/bin/env bash
# The whole suite again, the dialog's tests included, built with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan; CI runs it
# after scripts/test.sh. The dialog's tests run once here, offscreen: the X
# server runs (whose libraries leak, for LeakSanitizer) and the Debian
# package (built by its own recipe, unsanitized) are checked by test.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
asan=${ASAN_BUILD_DIR:-$here/build-asan}
# The dialog is named outright: a build-asan made before holds it off in its
# cache. -O1 -g1, as the sanitizers' authors advise: line tables are all a
# report needs, and the build takes about 40 % less time than with -O2 -g.
# Warnings are errors here too: at -O1 GCC reports none of the sanitizers'
# false positives but the one CMakeLists.txt turns off.
BUILD_DIR=$asan BUILD_TYPE=RelWithDebInfo bash "$here/scripts/setup.sh" -DQUILLET_SANITIZE=ON -DQUILLET_WERROR=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DQUILLET_BUILD_GUI=ON
echo "test_sanitized.sh: set-up and build: $SECONDS s"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
(cd "$asan" && ctest --output-on-failure -j"$(nproc)" -LE package -E '^qt_dialog_(test\.xvfb.*|atspi)$') | tee "$log"
bash "$here/scripts/ctest_summary.sh" "$log"
echo "test_sanitized.sh: $SECONDS s in all"
