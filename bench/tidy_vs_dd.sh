#!/usr/bin/env bash
# Times the tidy's move of a 512 MiB OEM partition into the tail room against
# the same work done by dd (copy with direct I/O and fdatasync, then a
# direct-read comparison of both ranges) and against sfdisk --move-data (copy
# only, no comparison), on an image file and on a loop device over it. Every
# repetition starts from the same table; prints medians and ratios.
#
# usage: bash bench/tidy_vs_dd.sh [REPETITIONS]   (root, for the loop device)
set -euo pipefail
reps=${1:-5}
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
cli=$build/src/cli/quillet-cli
[ -x "$cli" ] || cmake --build "$build" --target quillet-cli >/dev/null

work=$(mktemp -d -p "${BENCH_DIR:-/var/tmp}" quillet-bench.XXXXXX)
loop=
cleanup() {
  [ -n "$loop" ] && losetup -d "$loop" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# 512-byte sectors. A 512 MiB partition and a 512 MiB room do not both fit in
# 1 GiB next to the GPT, so the image is 1088 MiB: ESP at 1 MiB (8 MiB), a
# 1 MiB data partition, the OEM partition at 10 MiB, then 565 MiB of room.
img=$work/disk.img
total_mib=1088
src_lba=20480
count=1048576
dst_lba=1177600 # where the tidy puts it: (1 MiB boundary below the backup array) - 512 MiB
truncate -s ${total_mib}M "$img"
sgdisk -Z "$img" >/dev/null 2>&1 || true
sgdisk -n 1:2048:18431 -t 1:ef00 -n 2:18432:20479 -t 2:0700 -n 3:$src_lba:$((src_lba + count - 1)) -t 3:2700 \
  "$img" >/dev/null
dd if=/dev/urandom of="$img" bs=4M count=128 seek=$((src_lba * 512)) oflag=seek_bytes conv=notrunc status=none
last_lba=$((total_mib * 2048 - 1))
dd if="$img" of="$work/head" bs=512 count=34 status=none
dd if="$img" of="$work/tail" bs=512 skip=$((last_lba - 32)) count=33 status=none

restore() { # puts the original GPT back; the data at the old place was never touched
  dd if="$work/head" of="$1" bs=512 conv=notrunc,fsync status=none
  dd if="$work/tail" of="$1" bs=512 seek=$((last_lba - 32)) conv=notrunc,fsync status=none
  sync
  echo 3 >/proc/sys/vm/drop_caches 2>/dev/null || true
}

seconds() { # runs a command, prints its wall time in seconds
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>"$work/err" || { echo "bench: failed: $*" >&2; cat "$work/err" >&2; exit 1; }
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}'
}

run_tidy() { "$cli" tidy --margin 0 --yes "$1"; }

run_dd_and_compare() {
  local bytes=$((count * 512)) from=$((src_lba * 512)) to=$((dst_lba * 512))
  dd if="$1" of="$1" bs=2M iflag=direct,skip_bytes,count_bytes oflag=direct,seek_bytes conv=notrunc,fdatasync \
    skip=$from seek=$to count=$bytes status=none
  cmp <(dd if="$1" bs=2M iflag=direct,skip_bytes,count_bytes skip=$from count=$bytes status=none) \
    <(dd if="$1" bs=2M iflag=direct,skip_bytes,count_bytes skip=$to count=$bytes status=none)
}

run_sfdisk_move() { echo "$dst_lba," | sfdisk -q --no-reread --no-tell-kernel --move-data -N 3 "$1"; }

median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

targets=("$img")
if [ "$(id -u)" -eq 0 ] && loop=$(losetup -f --show --direct-io=on "$img" 2>/dev/null); then
  targets+=("$loop")
else
  echo "bench: no loop device (needs root); image file only" >&2
fi

printf '%-12s %10s %12s %10s %9s %12s\n' target tidy_s dd+cmp_s sfdisk_s tidy/dd tidy/sfdisk
for target in "${targets[@]}"; do
  : >"$work/tidy" && : >"$work/dd" && : >"$work/sfdisk"
  for _ in $(seq "$reps"); do
    restore "$target"
    seconds run_tidy "$target" >>"$work/tidy"
    restore "$target"
    seconds run_dd_and_compare "$target" >>"$work/dd"
    restore "$target"
    seconds run_sfdisk_move "$target" >>"$work/sfdisk"
  done
  t=$(median <"$work/tidy") d=$(median <"$work/dd") s=$(median <"$work/sfdisk")
  name=image
  [ "$target" = "$img" ] || name=loop
  printf '%-12s %10.2f %12.2f %10.2f %9.2f %12.2f\n' "$name" "$t" "$d" "$s" "$(awk -v a="$t" -v b="$d" 'BEGIN {print a / b}')" \
    "$(awk -v a="$t" -v b="$s" 'BEGIN {print a / b}')"
done
echo "($reps repetitions each, medians; $((count / 2048)) MiB moved from LBA $src_lba to LBA $dst_lba)"
