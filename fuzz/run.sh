#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz and runs each for the given
# number of seconds (default 10), starting from the committed seeds. Prints
# the executions per target; a finding stops with its input saved under
# build-fuzz/artifacts and a non-zero exit.
set -euo pipefail
seconds=${1:-10}
here=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$here/build-fuzz}

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLET_FUZZ=ON -DQUILLET_BUILD_GUI=OFF -DQUILLET_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target load_fuzzer plan_fuzzer -j"$(nproc)" >/dev/null

mkdir -p "$build/artifacts"
for target in load plan; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  log="$build/$target.log"
  if ! "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -max_len=32768 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" "$corpus" "$here/fuzz/seeds/$target" >"$log" 2>&1; then
    grep -E 'ERROR|SUMMARY|check failed|runtime error' "$log" | head -20 >&2 || true
    echo "fuzz: ${target}_fuzzer found a fault; input saved under $build/artifacts" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz: ${target}_fuzzer: $runs executions in ${seconds} s, no finding"
done
