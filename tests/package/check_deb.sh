#!/usr/bin/env bash
# Builds the Debian packages with their recipe (packaging/build_deb.sh) and
# checks them as Debian 12 would take them: control fields, file lists, the
# licence, the polkit action's path, the menu entry, that apt resolves each
# one (quillet-cli alone with no Qt and no font), that the unpacked
# command-line tool runs, and lintian's verdict with its hardening tags.
# Usage: check_deb.sh SOURCE_DIR DEB_BUILD_DIR VERSION ICON_SIZE...
set -euo pipefail
source_dir=$1
build=$2
version=$3
shift 3
icon_sizes=("$@")
fail() { echo "check_deb: $*" >&2; exit 1; }
[ ${#icon_sizes[@]} -gt 0 ] || fail "no icon sizes given"

log=$(bash "$source_dir/packaging/build_deb.sh" "$build" 2>&1) || fail "the recipe failed: $log"
# The recipe builds an optimised tree without the tests.
grep -qx 'CMAKE_BUILD_TYPE:STRING=RelWithDebInfo' "$build/CMakeCache.txt" || fail "the recipe's build type is not RelWithDebInfo"
[ ! -e "$build/tests" ] || fail "the recipe built the tests"

cli_deb=$build/package/quillet-cli_${version}_amd64.deb
gui_deb=$build/package/quillet_${version}_amd64.deb
for deb in "$cli_deb" "$gui_deb"; do [ -f "$deb" ] || fail "no $deb; made: $(ls "$build/package")"; done

cmp -s "$source_dir/LICENSE" /usr/share/common-licenses/GPL-3 || fail "LICENSE is not the text of the GPL 3"

# Fields both packages share, and the files each must hold.
check_common() {
  local deb=$1 package=$2
  local maintainer
  [ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "$deb: Package: $(dpkg-deb -f "$deb" Package)"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: Version: $(dpkg-deb -f "$deb" Version)"
  [ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "$deb: Architecture: $(dpkg-deb -f "$deb" Architecture)"
  maintainer=$(dpkg-deb -f "$deb" Maintainer)
  [[ $maintainer != *example.* ]] || fail "$deb: the maintainer is a placeholder: $maintainer"
  local unpacked=$tmp/$package
  dpkg-deb -x "$deb" "$unpacked"
  local doc=$unpacked/usr/share/doc/$package
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
    fail "$package: the copyright file is not in the DEP-5 format"
  grep -qx 'License: GPL-3+' "$doc/copyright" || fail "$package: the copyright file names no GPL-3+"
  # The changelog is written by hand: its newest entry names this version and the maintainer.
  local newest
  newest=$(zcat "$doc/changelog.gz" | sed -n '1s/^quillet (\([^)]*\)).*/\1/p')
  [ "$newest" = "$version" ] || fail "$package: the changelog's newest entry is ${newest:-unreadable}, not $version"
  zcat "$doc/changelog.gz" | grep -qF -- " -- $maintainer  " || fail "$package: the changelog is not signed by $maintainer"
  # Its manual page: section 8, this version, and nothing man warns about.
  local page
  page=$(basename "$(ls "$unpacked"/usr/share/man/man8/*.8.gz)" .8.gz)
  local gz=$unpacked/usr/share/man/man8/$page.8.gz title=${page^^}
  local head
  head=$(zcat "$gz" | sed -n 1p)
  [[ $head == ".TH ${title//-/\\-} 8 "* ]] || fail "$page.8.gz is not a page of section 8: $head"
  grep -qF "\"Quillet $version\"" <<<"$head" || fail "$page.8.gz does not name $version: $head"
  local warnings
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$gz" 2>&1 >/dev/null) || fail "man cannot render $page.8.gz"
  [ -z "$warnings" ] || fail "man warns about $page.8.gz: $warnings"
}

# The exact file list: nothing missing, nothing of the other package.
check_files() {
  local deb=$1
  shift
  local files expected
  files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
  expected=$(printf '%s\n' "$@" | sort)
  [ "$files" = "$expected" ] || fail "$deb holds other files than expected: $(diff <(echo "$expected") <(echo "$files") | grep '^[<>]')"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
check_common "$cli_deb" quillet-cli
check_common "$gui_deb" quillet

check_files "$cli_deb" ./usr/bin/quillet-cli ./usr/share/man/man8/quillet-cli.8.gz \
  ./usr/share/bash-completion/completions/quillet-cli \
  ./usr/share/doc/quillet-cli/copyright ./usr/share/doc/quillet-cli/changelog.gz
icons=()
for size in "${icon_sizes[@]}"; do icons+=("./usr/share/icons/hicolor/${size}x${size}/apps/quillet.png"); done
check_files "$gui_deb" ./usr/bin/quillet ./usr/share/icons/hicolor/scalable/apps/quillet.svg "${icons[@]}" \
  ./usr/share/applications/quillet.desktop ./usr/share/polkit-1/actions/org.quillet.pkexec.policy \
  ./usr/share/man/man8/quillet.8.gz ./usr/share/doc/quillet/copyright ./usr/share/doc/quillet/changelog.gz

# The console package's postrm is the one tests/package/postrm_test.sh
# holds to its cases, installed to run; the dialog's package has none.
dpkg-deb -e "$cli_deb" "$tmp/cli-control"
cmp -s "$source_dir/packaging/postrm" "$tmp/cli-control/postrm" || fail "quillet-cli's postrm is not packaging/postrm"
[ -x "$tmp/cli-control/postrm" ] || fail "quillet-cli's postrm is not executable"
dpkg-deb -e "$gui_deb" "$tmp/gui-control"
[ ! -e "$tmp/gui-control/postrm" ] || fail "quillet has a postrm"

cli_depends=$(dpkg-deb -f "$cli_deb" Depends)
grep -qF libc6 <<<"$cli_depends" || fail "quillet-cli's Depends lacks libc6: $cli_depends"
if grep -qiE 'qt|font' <<<"$cli_depends"; then fail "quillet-cli depends on Qt or a font: $cli_depends"; fi
gui_depends=$(dpkg-deb -f "$gui_deb" Depends)
for dep in "quillet-cli (= $version)" libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins \
  'fonts-ipafont-gothic | fonts-noto-cjk'; do
  grep -qF "$dep" <<<"$gui_depends" || fail "quillet's Depends lacks $dep: $gui_depends"
done
grep -qw pkexec <<<"$(dpkg-deb -f "$gui_deb" Recommends)" || fail "quillet's Recommends lacks pkexec"
# VM images need qemu-nbd and libnbd, loaded at run time: recommended by
# both, required by neither, so that the console tool's tree stays small.
for deb in "$cli_deb" "$gui_deb"; do
  recommends=$(dpkg-deb -f "$deb" Recommends)
  for dep in qemu-utils libnbd0; do
    grep -qw "$dep" <<<"$recommends" || fail "$(basename "$deb")'s Recommends lacks $dep: $recommends"
    if grep -qw "$dep" <<<"$(dpkg-deb -f "$deb" Depends)"; then fail "$(basename "$deb") depends on $dep"; fi
  done
done
if objdump -p "$tmp/quillet-cli/usr/bin/quillet-cli" | grep -q 'NEEDED.*libnbd'; then
  fail "quillet-cli links libnbd: it is to be loaded at run time"
fi

grep -qF '<annotate key="org.freedesktop.policykit.exec.path">/usr/bin/quillet</annotate>' \
  "$tmp/quillet/usr/share/polkit-1/actions/org.quillet.pkexec.policy" || fail "the polkit action does not name /usr/bin/quillet"
# The menu entry as the desktop reads it: no error, no warning and no hint
# (two main categories would show it twice in a menu).
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is not installed (scripts/setup.sh installs it)"
verdict=$(desktop-file-validate "$tmp/quillet/usr/share/applications/quillet.desktop" 2>&1) ||
  fail "desktop-file-validate failed: $verdict"
[ -z "$verdict" ] || fail "desktop-file-validate: $verdict"
out=$("$tmp/quillet-cli/usr/bin/quillet-cli" --version) || fail "quillet-cli --version failed"
grep -qF "$version" <<<"$out" || fail "quillet-cli --version says: $out"

# Debian 12 must be able to install each: quillet-cli alone pulls in no Qt
# and no font; quillet takes quillet-cli along. The counts are the packages
# apt would install on this machine.
for recommends in --no-install-recommends --install-recommends; do
  sim=$(apt-get install --simulate "$recommends" "$cli_deb" 2>&1) || fail "apt-get install --simulate quillet-cli failed: $sim"
  grep -q '^Inst quillet-cli ' <<<"$sim" || fail "apt would not install quillet-cli: $sim"
  if grep -E '^Inst ' <<<"$sim" | grep -qiE 'qt|font'; then fail "quillet-cli brings Qt or a font: $(grep '^Inst ' <<<"$sim")"; fi
  echo "apt would install $(grep -c '^Inst ' <<<"$sim") package(s) for quillet-cli ($recommends)"
done
sim=$(apt-get install --simulate "$cli_deb" "$gui_deb" 2>&1) || fail "apt-get install --simulate quillet failed: $sim"
grep -q '^Inst quillet ' <<<"$sim" || fail "apt would not install quillet: $sim"
echo "apt would install $(grep -c '^Inst ' <<<"$sim") package(s) for quillet"
sim=$(apt-get install --simulate "$gui_deb" 2>&1) && fail "apt would install quillet without quillet-cli: $sim"

command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup.sh installs it)"
for deb in "$cli_deb" "$gui_deb"; do
  tags=$(lintian --info --fail-on error,warning "$deb" 2>/dev/null) || fail "lintian: $tags"
  if grep -q 'hardening-' <<<"$tags"; then fail "lintian's hardening tags: $tags"; fi
  [ -z "$tags" ] || printf 'lintian on %s (no errors, no warnings):\n%s\n' "$(basename "$deb")" "$tags"
done
echo "check_deb: $(basename "$cli_deb") and $(basename "$gui_deb") ok"
