#!/usr/bin/env bash
# Makes the load fuzzer's seeds from images partitioned by sgdisk: two bytes
# (flags: bit 0 for 4096-byte sectors, bit 1 to move a grown drive's backup
# GPT; extra zero sectors / 16) and then the image's first sectors, trailing
# zero bytes cut off. The drive the fuzzer builds from a
# seed has the image's own length, so the tidy runs on it.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/seeds/load
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

seed() {  # name flags sector-size head-sectors written-for sgdisk-args...
  # written-for: the extra zero sectors / 16 the table is written for; below
  # 255, the drive is longer than its table says, as after a grown image.
  local name=$1 flag=$2 ss=$3 head=$4 written=$5
  shift 5
  local total=$((40 + (ss == 512 ? 16 : 2) * written))
  truncate -s $((total * ss)) "$tmp/img"
  sgdisk -Z "$tmp/img" >/dev/null 2>&1 || true
  if [ "$ss" = 4096 ]; then
    local dev
    dev=$(losetup --sector-size 4096 -f --show "$tmp/img")
    sgdisk -a 1 "$@" "$dev" >/dev/null
    losetup -d "$dev"
  else
    sgdisk -a 1 "$@" "$tmp/img" >/dev/null
  fi
  python3 - "$tmp/img" "$out/$name" "$flag" "$ss" "$head" <<'PY'
import sys
img, dst, flag, ss, head = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
data = open(img, 'rb').read(ss * head).rstrip(b'\0')
open(dst, 'wb').write(bytes([flag, 255]) + data)
PY
  rm -f "$tmp/img"
}

# An ESP in front of the first partition, which moves down onto itself.
seed gpt512-front-move 0 512 34 255 -n 1:3000:3500 -t 1:0700 -n 2:2100:2500 -t 2:ef00 -n 3:3600:3700 -t 3:2700
# The same on 4096-byte sectors.
seed gpt4096-front-move 1 4096 6 255 -n 1:400:500 -t 1:0700 -n 2:280:380 -t 2:ef00 -n 3:501:540 -t 3:0c01
# A table with a type outside the Windows ones: listed, no tidy.
seed gpt512-linux 0 512 34 255 -n 1:2048:3000 -t 1:8300 -n 2:3001:3100 -t 2:ef00
# The front move on a drive that grew after its table was written; flag bit 1
# answers yes to moving the backup GPT to the new end.
seed gpt512-grown 2 512 34 230 -n 1:3000:3500 -t 1:0700 -n 2:2100:2500 -t 2:ef00
# A plain MBR.
printf '\0\0' >"$out/mbr512"
python3 - "$out/mbr512" <<'PY'
import sys, struct
s = bytearray(512)
s[446:462] = bytes([0x80, 0, 0, 0, 0x07, 0, 0, 0]) + struct.pack('<II', 2048, 4096)
s[462:478] = bytes([0, 0, 0, 0, 0x83, 0, 0, 0]) + struct.pack('<II', 6144, 1000)
s[510:512] = b'\x55\xaa'
open(sys.argv[1], 'ab').write(bytes(s))
PY
