#!/usr/bin/env bash
# Prints the power-cut figures: for each tidy scenario, the cut points tried,
# how many left a usable GPT describing intact data, how many left every
# sector whole at its old or its new place, and from how many a tidy run
# again reached the layout of an uninterrupted run. The same runs are part of
# ctest.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
cmake --build "$build" --target power_cut_test quillet-cli >/dev/null
"$build/tests/power_cut_test" --gtest_brief=1 | grep '^\[power-cut\]' | sed 's/^\[power-cut\] //'
