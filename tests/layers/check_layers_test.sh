#!/bin/sh
# The layer check with the build's own rules: the tree as it is passes, and
# each include planted against the layering fails with its file and line.
# Usage: check_layers_test.sh PROJECT_DIR RULES
set -eu
project=$1
rules=$2
check="$project/scripts/check_layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

if ! sh "$check" "$rules" "$project/src" >"$work/out" 2>&1 || [ -s "$work/out" ]; then
  echo "the tree as it is does not pass:"
  cat "$work/out"
  failures=$((failures + 1))
fi

cp -R "$project/src" "$work/src"
# file | planted include | what the check must say after "FILE:LINE: error: "
while IFS='|' read -r file include expected; do
  cp "$work/src/$file" "$work/saved"
  line=$(($(wc -l <"$work/src/$file") + 1))
  echo "#include \"$include\"" >>"$work/src/$file"
  if sh "$check" "$rules" "$work/src" >"$work/out" 2>&1; then
    echo "$file including $include passed"
    failures=$((failures + 1))
  elif ! grep -qF "$work/src/$file:$line: error: $expected" "$work/out"; then
    echo "$file including $include: expected \"$file:$line: error: $expected\", got:"
    cat "$work/out"
    failures=$((failures + 1))
  fi
  cp "$work/saved" "$work/src/$file"
done <<'CASES'
common/crc32.cpp|platform/sysfs_file.h|common includes "platform/sysfs_file.h" of platform, a layer above it
platform/sysfs_file.cpp|drive/drive.h|platform includes "drive/drive.h" of drive, a layer above it
drive/drive_name.cpp|plan/tidy_plan.h|drive includes "plan/tidy_plan.h" of plan, a layer above it
inspect/tail_room.h|plan/tidy_plan.h|inspect includes "plan/tidy_plan.h" of plan, a layer above it
gpt/header_check.cpp|drive/drive.h|gpt includes "drive/drive.h" of drive, a layer above it
plan/tidy_planner.cpp|write/gpt_rewrite.h|plan includes "write/gpt_rewrite.h" of write, a layer above it
write/gpt_rewrite.cpp|tidy/tidy_command.h|write includes "tidy/tidy_command.h" of tidy, a layer above it
tidy/tidy_command.cpp|present/plan_text.h|tidy includes "present/plan_text.h" of present, a layer above it
tidy/tidy_run.cpp|ui/dialog_core.h|tidy includes "ui/dialog_core.h" of ui, a layer above it
tidy/tidy_run.cpp|res/control_ids.h|tidy includes "res/control_ids.h" of ui, a layer above it
ui/dialog_core.cpp|ui/qt/morvane_dlg.h|ui includes "ui/qt/morvane_dlg.h" of ui/qt, a layer above it
cli/console.cpp|ui/dialog_core.h|cli includes "ui/dialog_core.h" of ui, a layer beside it
ui/drive_view.cpp|cli/console.h|ui includes "cli/console.h" of cli, a layer beside it
ui/qt/morvane_dlg.cpp|cli/console.h|ui/qt includes "cli/console.h" of cli, a layer beside it
tidy/tidy_run.cpp|testing/memory_drive.h|tidy includes "testing/memory_drive.h", which belongs to no layer
CASES

# A source file outside every layer's folders belongs to none.
touch "$work/src/stray.cpp"
if sh "$check" "$rules" "$work/src" >"$work/out" 2>&1 || ! grep -qF "stray.cpp:1: error: stray.cpp belongs to no layer" "$work/out"; then
  echo "a file in no layer was not named:"
  cat "$work/out"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "layer check: all cases hold"
exit "$failures"
