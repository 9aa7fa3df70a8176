#!/usr/bin/env bash
# The main job on a built-in demo image: a Windows-style GPT drive cloned onto
# a bigger disk (EFI system, reserved, data, and an OEM recovery partition
# right behind the data partition, free room at the end). Shows its report,
# tidies it and shows the report after the tidy.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"

build=${BUILD_DIR:-$here/build}
image=$build/demo.img
cli=$build/src/cli/quillet-cli

rm -f "$image"
truncate -s 1536M "$image"
sgdisk -o \
  -n1:1M:+100M -t1:EF00 -c1:"EFI system partition" \
  -n2:0:+16M -t2:0C01 -c2:"Microsoft reserved partition" \
  -n3:0:+600M -t3:0700 -c3:"Basic data partition" \
  -n4:0:+200M -t4:2700 -c4:"回復" \
  "$image" >/dev/null
# Something to carry: a recognisable pattern in the recovery partition.
start=$(sgdisk -i 4 "$image" | sed -n 's/^First sector: \([0-9]*\).*/\1/p')
{ yes "Quillet demo recovery data" || true; } | head -c $((200 * 1024 * 1024)) |
  dd of="$image" bs=512 seek="$start" conv=notrunc status=none
before=$(dd if="$image" bs=512 skip="$start" count=$((200 * 2048)) status=none | sha256sum | cut -c1-16)

echo "== $image, before the tidy"
"$cli" report "$image"
echo
echo "== tidy with an OEM margin of 10 MB"
"$cli" tidy --margin 10 --yes "$image"
echo
newstart=$(sgdisk -i 4 "$image" | sed -n 's/^First sector: \([0-9]*\).*/\1/p')
after=$(dd if="$image" bs=512 skip="$newstart" count=$((200 * 2048)) status=none | sha256sum | cut -c1-16)
echo "== recovery partition: LBA $start -> $newstart, sha256 $before -> $after"
[ "$before" = "$after" ] && echo "the moved partition holds the same bytes"
sgdisk -v "$image" | sed -n '2p'
