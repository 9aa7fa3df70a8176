#!/usr/bin/env bash
# Times the in-place tidy of a grown qcow2 against the round trip through a
# raw image, in turn, each repetition from the same image:
#   in place     quillet-cli tidy on the qcow2 itself (served by qemu-nbd);
#   round trip   qemu-img convert -O raw, the same tidy on the raw image,
#                qemu-img convert -O qcow2 back.
# The qcow2 holds a 1088 MiB disk grown to 1600 MiB (its backup GPT left at
# the old end): ESP at 1 MiB (8 MiB), a 1 MiB data partition, a 512 MiB
# recovery partition of random data at 10 MiB, which the tidy moves into the
# room at the end. The in-place tidy changes its image, so each of its runs
# starts from a fresh copy; the copy alone is timed too, to be taken off.
#
# usage: bash bench/qcow2_in_place_vs_round_trip.sh [REPETITIONS]
#        bash bench/qcow2_in_place_vs_round_trip.sh prepare|copy|in-place|round-trip WORK_DIR
# The second form runs one step in WORK_DIR (prepare first), for an outside
# timer. Builds quillet-cli only when it is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
cli=$build/src/cli/quillet-cli
[ -x "$cli" ] || cmake --build "$build" --target quillet-cli >/dev/null

tidy() { # tidy IMAGE: quiet unless it fails
  "$cli" tidy --no-backup --margin 0 --yes "$1" >/dev/null 2>"$1.err" || { cat "$1.err" >&2 && return 1; }
  rm -f "$1.err"
}

step() { # step NAME DIR
  local w=$2
  case $1 in
    prepare)
      truncate -s 1088M "$w/disk.raw"
      sgdisk -n 1:2048:18431 -t 1:ef00 -n 2:18432:20479 -t 2:0700 -n 3:20480:1069055 -t 3:2700 \
        "$w/disk.raw" >/dev/null
      dd if=/dev/urandom of="$w/disk.raw" bs=4M count=128 seek=$((20480 * 512)) oflag=seek_bytes conv=notrunc \
        status=none
      dd if=/dev/urandom of="$w/disk.raw" bs=1M count=8 seek=1 conv=notrunc status=none
      qemu-img convert -f raw -O qcow2 "$w/disk.raw" "$w/base.qcow2"
      qemu-img resize -q -f qcow2 "$w/base.qcow2" 1600M
      rm -f "$w/disk.raw"
      ;;
    copy) cp --sparse=always "$w/base.qcow2" "$w/work.qcow2" ;;
    in-place) step copy "$w" && tidy "$w/work.qcow2" ;;
    round-trip)
      qemu-img convert -f qcow2 -O raw "$w/base.qcow2" "$w/work.raw"
      tidy "$w/work.raw"
      qemu-img convert -f raw -O qcow2 "$w/work.raw" "$w/out.qcow2"
      rm -f "$w/work.raw"
      ;;
    *)
      echo "bench: no step $1" >&2
      exit 2
      ;;
  esac
}

if [ $# -eq 2 ]; then
  step "$1" "$2"
  exit
fi

reps=${1:-5}
work=$(mktemp -d -p "${BENCH_DIR:-/var/tmp}" quillet-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
step prepare "$work"

seconds() { # runs a step, prints its wall time in seconds
  local t0 t1
  t0=$(date +%s.%N)
  step "$1" "$work"
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}'
}
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

for s in copy in-place round-trip; do : >"$work/$s.times"; done
for _ in $(seq "$reps"); do
  for s in copy in-place round-trip; do seconds "$s" >>"$work/$s.times"; done
done
c=$(median <"$work/copy.times") i=$(median <"$work/in-place.times") r=$(median <"$work/round-trip.times")
printf '%-12s %9s %12s %12s %15s\n' copy_s in-place_s tidy_only_s round-trip_s tidy_only/trip
printf '%-12.2f %9.2f %12.2f %12.2f %15s\n' "$c" "$i" "$(awk -v a="$i" -v b="$c" 'BEGIN {print a - b}')" "$r" \
  "$(awk -v a="$i" -v b="$c" -v r="$r" 'BEGIN {printf "%.2f", (a - b) / r}')"
echo "($reps repetitions each, in turn, medians; 512 MiB moved; $(date -u +%Y-%m-%d), $(nproc) CPUs," \
  "load $(cut -d' ' -f1-3 /proc/loadavg))"
