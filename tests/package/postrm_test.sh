#!/bin/sh
# quillet-cli's postrm in a scratch root (DPKG_ROOT, as dpkg passes it): a
# purge takes away the empty folders and keeps every saved table, saying so;
# nothing else touches them.
# Usage: postrm_test.sh POSTRM
set -eu
postrm=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# case: the action, what the folder holds before, whether the folder is left
# afterwards, whether a note is printed.
while read -r name action holds left note; do
  root=$work/$name
  mkdir -p "$root"
  case $holds in
    table) mkdir -p "$root/var/lib/quillet/backups" && echo saved >"$root/var/lib/quillet/backups/T.gpt" ;;
    empty) mkdir -p "$root/var/lib/quillet/backups" ;;
    none) ;;
  esac
  out=$(DPKG_ROOT=$root sh "$postrm" "$action" 2>&1) || { echo "$name: postrm $action failed: $out"; failed=1; continue; }
  if [ -d "$root/var/lib/quillet" ]; then is_left=yes; else is_left=no; fi
  [ "$is_left" = "$left" ] || { echo "$name: folder left: $is_left, expected $left"; failed=1; }
  if [ "$holds" = table ] && [ "$(cat "$root/var/lib/quillet/backups/T.gpt" 2>/dev/null)" != saved ]; then
    echo "$name: the saved table is gone"
    failed=1
  fi
  if [ -n "$out" ]; then said=yes; else said=no; fi
  [ "$said" = "$note" ] || { echo "$name: note: $said, expected $note ($out)"; failed=1; }
  if [ "$note" = yes ] && ! echo "$out" | grep -qF /var/lib/quillet; then
    echo "$name: the note does not name the folder: $out"
    failed=1
  fi
done <<'CASES'
purge_keeps_tables      purge   table yes yes
purge_takes_empty       purge   empty no  no
purge_without_folder    purge   none  no  no
remove_keeps_tables     remove  table yes no
remove_keeps_empty      remove  empty yes no
upgrade_keeps_empty     upgrade empty yes no
CASES
exit $failed
