#!/bin/sh
# Every path that docs/architecture.md's table "Where each rule lives" names
# exists: the table is where a reader looks a rule up, and a file renamed or
# not yet merged would send them nowhere. Paths are under src/ unless they
# start with a top folder of the repository.
# Usage: architecture_paths_test.sh SOURCE_DIR
root=${1:?usage: architecture_paths_test.sh SOURCE_DIR}
doc=$root/docs/architecture.md
table=$(sed -n '/^## Where each rule lives/,/^## /p' "$doc")
[ -n "$table" ] || { echo "no table in $doc"; exit 1; }
missing=0
count=0
# Each `...` of a table row that holds a slash and no blank is a path; a
# `name.*` names the files of one module.
for path in $(printf '%s\n' "$table" | grep '^|' | grep -o '`[^` ]*/[^` ]*`' | tr -d '`'); do
  count=$((count + 1))
  case $path in
    src/* | tests/* | scripts/* | cmake/* | packaging/* | docs/* | bench/* | fuzz/*) file=$root/$path ;;
    *) file=$root/src/$path ;;
  esac
  # shellcheck disable=SC2086 # the glob of a `name.*` is meant
  set -- $file
  if [ ! -e "$1" ]; then
    echo "docs/architecture.md names $path, which does not exist"
    missing=1
  fi
done
[ "$count" -gt 50 ] || { echo "only $count paths found: the table's form changed"; exit 1; }
exit $missing
