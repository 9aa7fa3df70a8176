#!/usr/bin/env bash
# One closing line from a ctest log: "ctest: N passed, M failed". Exits
# non-zero when a test failed or the log holds no ctest summary.
set -euo pipefail
read -r failed total < <(sed -nE 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+)/\1 \2/p' "$1") || true
failed=${failed:-0} total=${total:-0}
echo "ctest: $((total - failed)) passed, $failed failed"
[ "$total" -gt 0 ] && [ "$failed" -eq 0 ]
