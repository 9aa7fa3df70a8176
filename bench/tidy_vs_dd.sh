#!/usr/bin/env bash
# Times the tidy's move of a 512 MiB OEM partition into the tail room against
# peers, in one run, on an image file and on a loop device over it
# (--direct-io=on):
#   sfdisk --move-data   copies once, compares nothing;
#   dd + cmp             the tidy's work by hand: a direct-I/O copy with
#                        fdatasync, then a comparison of both ranges;
#   fio                  the tidy's I/O volume with no dependence between the
#                        transfers: 3 x 512 MiB of reads (the source twice, the
#                        destination once) and 512 MiB of writes, concurrently,
#                        2 MiB each, queue depth 4 per job, direct I/O.
# The four run in turn, each repetition from the same table; prints the
# medians, the ratios and the tidy's peak resident memory.
#
# usage: bash bench/tidy_vs_dd.sh [REPETITIONS]   (root, for the loop device)
# Builds quillet-cli only when it is missing; installs fio when it is missing.
set -euo pipefail
reps=${1:-5}
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
cli=$build/src/cli/quillet-cli
[ -x "$cli" ] || cmake --build "$build" --target quillet-cli >/dev/null
if ! command -v fio >/dev/null; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bench: fio is missing and installing it needs root" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends fio >/dev/null
fi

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
bytes=$((count * 512)) from=$((src_lba * 512)) to=$((dst_lba * 512))
truncate -s ${total_mib}M "$img"
sgdisk -Z "$img" >/dev/null 2>&1 || true
sgdisk -n 1:2048:18431 -t 1:ef00 -n 2:18432:20479 -t 2:0700 -n 3:$src_lba:$((src_lba + count - 1)) -t 3:2700 \
  "$img" >/dev/null
dd if=/dev/urandom of="$img" bs=4M count=128 seek=$from oflag=seek_bytes conv=notrunc status=none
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

run_tidy() { "$cli" tidy --no-backup --margin 0 --yes "$1"; }

run_dd_and_compare() {
  dd if="$1" of="$1" bs=2M iflag=direct,skip_bytes,count_bytes oflag=direct,seek_bytes conv=notrunc,fdatasync \
    skip=$from seek=$to count=$bytes status=none
  cmp <(dd if="$1" bs=2M iflag=direct,skip_bytes,count_bytes skip=$from count=$bytes status=none) \
    <(dd if="$1" bs=2M iflag=direct,skip_bytes,count_bytes skip=$to count=$bytes status=none)
}

run_sfdisk_move() { echo "$dst_lba," | sfdisk -q --no-reread --no-tell-kernel --move-data -N 3 "$1"; }

run_fio() {
  fio --output=/dev/null --ioengine=libaio --direct=1 --bs=2M --iodepth=4 --filename="$1" \
    --name=reads --rw=read --offset=$from --size=$bytes --loops=3 \
    --name=writes --rw=write --offset=$to --size=$bytes --end_fsync=1
}

median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

peak_rss_mib() { # the tidy's maximum resident set, MiB
  restore "$1"
  /usr/bin/time -f %M -o "$work/rss" "$cli" tidy --no-backup --margin 0 --yes "$1" >/dev/null 2>&1
  awk '{printf "%.1f", $1 / 1024}' "$work/rss"
}

targets=("$img")
if [ "$(id -u)" -eq 0 ] && loop=$(losetup -f --show --direct-io=on "$img" 2>/dev/null); then
  targets+=("$loop")
else
  echo "bench: no loop device (needs root); image file only" >&2
fi

printf '%-7s %7s %8s %8s %7s %9s %11s %8s %12s\n' target tidy_s sfdisk_s dd+cmp_s fio_s tidy/fio tidy/sfdisk tidy/dd tidy_rss_MiB
for target in "${targets[@]}"; do
  for peer in tidy sfdisk dd fio; do : >"$work/$peer"; done
  for _ in $(seq "$reps"); do
    restore "$target" && seconds run_tidy "$target" >>"$work/tidy"
    restore "$target" && seconds run_sfdisk_move "$target" >>"$work/sfdisk"
    restore "$target" && seconds run_dd_and_compare "$target" >>"$work/dd"
    restore "$target" && seconds run_fio "$target" >>"$work/fio"
  done
  t=$(median <"$work/tidy") s=$(median <"$work/sfdisk") d=$(median <"$work/dd") f=$(median <"$work/fio")
  name=image
  [ "$target" = "$img" ] || name=loop
  printf '%-7s %7.2f %8.2f %8.2f %7.2f %9s %11s %8s %12s\n' "$name" "$t" "$s" "$d" "$f" "$(ratio "$t" "$f")" \
    "$(ratio "$t" "$s")" "$(ratio "$t" "$d")" "$(peak_rss_mib "$target")"
done
echo "($reps repetitions each, in turn, medians; $((count / 2048)) MiB moved from LBA $src_lba to LBA $dst_lba;" \
  "$(date -u +%Y-%m-%d), $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg))"
