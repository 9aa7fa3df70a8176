#!/bin/sh
# Fails when a source file under SOURCE_DIR includes a header of a layer that
# is not below its own (upward, or sideways between the front ends), or one
# that belongs to no layer; each such include is named by file and line, as
# a compiler names an error. The build runs it with the rules that
# cmake/layers.cmake writes from the layers declared in src/CMakeLists.txt:
#   owns LAYER PATH...   the folders ("tidy/") and headers LAYER holds
#   may LAYER LAYER...   the layers whose headers LAYER may include
# A path belongs to the layer owning its longest matching prefix.
#
# Usage: sh scripts/check_layers.sh RULES SOURCE_DIR
set -eu
if [ $# -ne 2 ]; then
  echo "usage: $0 RULES SOURCE_DIR" >&2
  exit 2
fi
rules=$1
source_dir=${2%/}

find "$source_dir" -type f \( -name '*.h' -o -name '*.cpp' \) | LC_ALL=C sort | awk -v rules="$rules" -v root="$source_dir/" '
function owner(path,   prefix, best, length_best) {
  best = ""
  length_best = 0
  for (prefix in owning)
    if (substr(path, 1, length(prefix)) == prefix && length(prefix) > length_best) {
      best = owning[prefix]
      length_best = length(prefix)
    }
  return best
}
function fail(file, line, message) {
  printf "%s:%d: error: %s\n", file, line, message > "/dev/stderr"
  failures++
}
BEGIN {
  while ((status = getline rule < rules) > 0) {
    n = split(rule, field, " ")
    for (i = 3; i <= n; i++) {
      if (field[1] == "owns") owning[field[i]] = field[2]
      if (field[1] == "may") { may[field[2], field[i]] = 1; listed[field[2]] = listed[field[2]] " " field[i] }
    }
  }
  if (status < 0) { print "check_layers: cannot read " rules > "/dev/stderr"; exit 2 }
  while ((getline file) > 0) {
    relative = substr(file, length(root) + 1)
    layer = owner(relative)
    if (layer == "") { fail(file, 1, relative " belongs to no layer"); continue }
    number = 0
    while ((getline text < file) > 0) {
      number++
      if (text !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
      included = text
      sub(/^[ \t]*#[ \t]*include[ \t]*"/, "", included)
      sub(/".*/, "", included)
      target = owner(included)
      if (target == "")
        fail(file, number, layer " includes \"" included "\", which belongs to no layer")
      else if (!((layer, target) in may))
        fail(file, number, layer " includes \"" included "\" of " target ", a layer " \
             (((target, layer) in may) ? "above" : "beside") " it (" layer " may include:" listed[layer] ")")
    }
    close(file)
  }
  if (failures) {
    printf "%d line(s) break the layering; the layers are declared in src/CMakeLists.txt\n", failures > "/dev/stderr"
    exit 1
  }
}'
