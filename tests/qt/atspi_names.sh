#!/bin/bash
# Runs the dialog on a GPT image with the AT-SPI bus, as a screen reader
# meets it, and reads its controls' names, its described lines and the
# tidy's question with
# atspi_names.py (which cancels the question). Run under xvfb-run and
# dbus-run-session. Exit 77 (skipped) without Debian's python3 with the
# Atspi bindings.
set -u
quillet=$1
here=$(cd "$(dirname "$0")" && pwd)
if ! /usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null; then
  echo "python3-gi and gir1.2-atspi-2.0 are not installed: the names are not read over AT-SPI"
  exit 77
fi
dir=$(mktemp -d)
bus= app=
trap 'kill $app $bus 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"' EXIT
truncate -s 300M "$dir/disk.img"
sgdisk -o -n1:1M:+10M -t1:EF00 -n2:0:+100M -t2:0700 -n3:0:+20M -t3:2700 "$dir/disk.img" >/dev/null || exit 1
# Grown behind its backup GPT: the notice line tells of the room.
truncate -s 364M "$dir/disk.img"
/usr/libexec/at-spi-bus-launcher --launch-immediately &
bus=$!
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$quillet" "$dir/disk.img" &
app=$!
/usr/bin/python3 "$here/atspi_names.py"
