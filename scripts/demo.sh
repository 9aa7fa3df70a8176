#!/usr/bin/env bash
# The main job on built-in demo images.
#  1. A Windows-style GPT drive cloned onto a bigger disk (EFI system,
#     reserved, data, and an OEM recovery partition right behind the data
#     partition, free room at the end): its report, the plan, the tidy and
#     the report after it.
#  2. The same layout on a 1 GiB image grown to 2 GiB afterwards, as dd onto a
#     bigger disk or a grown virtual disk leaves it: the backup GPT stays at
#     the old end. The tidy moves it to the new end first, so the room
#     reaches the new end; undone, the saved table comes back with its backup
#     left at the new end.
#  3. The same layout in a qcow2 image of a virtual machine, grown, with an
#     internal snapshot: tidied in place, the snapshot kept (see below).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"

build=${BUILD_DIR:-$here/build}
cli=$build/src/cli/quillet-cli

# make_image IMAGE SIZE: the layout, with a recognisable pattern in the
# recovery partition.
make_image() {
  rm -f "$1"
  truncate -s "$2" "$1"
  sgdisk -o \
    -n1:1M:+100M -t1:EF00 -c1:"EFI system partition" \
    -n2:0:+16M -t2:0C01 -c2:"Microsoft reserved partition" \
    -n3:0:+600M -t3:0700 -c3:"Basic data partition" \
    -n4:0:+200M -t4:2700 -c4:"回復" \
    "$1" >/dev/null
  { yes "Quillet demo recovery data" || true; } | head -c $((200 * 1024 * 1024)) |
    dd of="$1" bs=512 seek="$(recovery_start "$1")" conv=notrunc status=none
}

recovery_start() { sgdisk -i 4 "$1" | sed -n 's/^First sector: \([0-9]*\).*/\1/p'; }
recovery_sha() { dd if="$1" bs=512 skip="$2" count=$((200 * 2048)) status=none | sha256sum | cut -c1-16; }

# check IMAGE START SHA: the recovery partition's move, its bytes, and what
# sgdisk says of the table.
check() {
  local newstart after
  newstart=$(recovery_start "$1")
  after=$(recovery_sha "$1" "$newstart")
  echo "== recovery partition: LBA $2 -> $newstart, sha256 $3 -> $after"
  [ "$3" = "$after" ] && echo "the moved partition holds the same bytes"
  sgdisk -v "$1" | sed -n '2p'
}

image=$build/demo.img
make_image "$image" 1536M
start=$(recovery_start "$image")
before=$(recovery_sha "$image" "$start")
echo "== $image, before the tidy"
"$cli" report "$image"
echo
echo "== the plan with an OEM margin of 10 MiB"
"$cli" plan --margin 10 "$image"
echo
echo "== tidy with an OEM margin of 10 MiB"
"$cli" tidy --margin 10 --yes --backup "$build/demo-table.gpt" "$image"
echo
check "$image" "$start" "$before"
echo
echo "== undo from the table saved before the tidy"
"$cli" undo --yes "$build/demo-table.gpt" "$image"
echo "== recovery partition back at LBA $start, sha256 $before -> $(recovery_sha "$image" "$start")"
sgdisk -v "$image" | sed -n '2p'

echo
grown=$build/demo-grown.img
make_image "$grown" 1G
truncate -s 2G "$grown"
start=$(recovery_start "$grown")
before=$(recovery_sha "$grown" "$start")
echo "== $grown, written for 1 GiB, grown to 2 GiB"
"$cli" report "$grown"
echo
echo "== the plan: the backup GPT moves to the new end first"
"$cli" plan --margin 10 "$grown"
echo
echo "== tidy"
"$cli" tidy --margin 10 --yes --backup "$build/demo-grown-table.gpt" "$grown"
echo
check "$grown" "$start" "$before"
sgdisk -p "$grown" | grep -i 'last usable sector'
echo
echo "== undo: the saved table comes back, the backup GPT stays at the last LBA"
"$cli" undo --yes "$build/demo-grown-table.gpt" "$grown"
echo "== recovery partition back at LBA $start, sha256 $before -> $(recovery_sha "$grown" "$start")"
sgdisk -p "$grown" | grep -i 'last usable sector'
sgdisk -v "$grown" | sed -n '2p'

echo
# 3. The same layout in a virtual machine's qcow2 image, grown by 1 GiB, with
#    an internal snapshot: tidied in place through qemu-nbd; the snapshot
#    stays, the image stays sound, and the recovery partition's bytes are
#    those of the raw image's.
raw=$build/demo-vm.img
vm=$build/demo-vm.qcow2
make_image "$raw" 1G
start=$(recovery_start "$raw")
before=$(recovery_sha "$raw" "$start")
rm -f "$vm"
qemu-img convert -f raw -O qcow2 "$raw" "$vm"
qemu-img resize -q "$vm" +1G
qemu-img snapshot -c before "$vm"
echo "== $vm, a qcow2 image grown by 1 GiB, with the snapshot \"before\""
"$cli" report "$vm"
echo
echo "== the plan"
"$cli" plan --margin 10 "$vm"
echo
echo "== tidy, in place"
"$cli" tidy --margin 10 --yes --backup "$build/demo-vm-table.gpt" "$vm"
echo
echo "== the snapshot is still there, and qemu-img finds the image sound"
qemu-img snapshot -l "$vm"
qemu-img check -q "$vm" && echo "qemu-img check: no errors"
qemu-img convert -f qcow2 -O raw "$vm" "$raw"
check "$raw" "$start" "$before"
rm -f "$raw"
