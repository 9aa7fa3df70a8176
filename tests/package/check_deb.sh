#!/usr/bin/env bash
# Builds the Debian package from a build tree and checks it as Debian 12
# would take it: control fields, file list, the polkit action's path, that
# apt resolves its dependencies, that the unpacked command-line tool runs,
# and lintian's verdict when lintian is installed.
# Usage: check_deb.sh BUILD_DIR VERSION ICON_SIZE...
set -euo pipefail
build=$1
version=$2
shift 2
icon_sizes=("$@")
fail() { echo "check_deb: $*" >&2; exit 1; }
[ ${#icon_sizes[@]} -gt 0 ] || fail "no icon sizes given"

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
[ "$prefix" = /usr ] || fail "the package is built from a tree configured with the prefix /usr, not $prefix"

rm -rf "$build/package"
(cd "$build" && cpack -G DEB >/dev/null) || fail "cpack -G DEB failed"
deb=$build/package/quillet_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb; made: $(ls "$build/package")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quillet ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
for dep in libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins 'fonts-ipafont-gothic | fonts-noto-cjk'; do
  grep -qF "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
grep -qw pkexec <<<"$(field Recommends)" || fail "Recommends lacks pkexec: $(field Recommends)"

files=$(dpkg-deb -c "$deb" | awk '{print $NF}')
icons=()
for size in "${icon_sizes[@]}"; do icons+=("./usr/share/icons/hicolor/${size}x${size}/apps/quillet.png"); done
for path in ./usr/bin/quillet ./usr/bin/quillet-cli \
  ./usr/share/icons/hicolor/scalable/apps/quillet.svg "${icons[@]}" \
  ./usr/share/applications/quillet.desktop ./usr/share/polkit-1/actions/org.quillet.pkexec.policy \
  ./usr/share/man/man8/quillet.8.gz ./usr/share/man/man8/quillet-cli.8.gz \
  ./usr/share/bash-completion/completions/quillet-cli \
  ./usr/share/doc/quillet/copyright ./usr/share/doc/quillet/changelog.gz; do
  grep -qxF "$path" <<<"$files" || fail "the package lacks $path"
done

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
grep -qF '<annotate key="org.freedesktop.policykit.exec.path">/usr/bin/quillet</annotate>' \
  "$unpacked/usr/share/polkit-1/actions/org.quillet.pkexec.policy" || fail "the polkit action does not name /usr/bin/quillet"
out=$("$unpacked/usr/bin/quillet-cli" --version) || fail "quillet-cli --version failed"
grep -qF "$version" <<<"$out" || fail "quillet-cli --version says: $out"
# The changelog is written by hand: its newest entry must name this version.
newest=$(zcat "$unpacked/usr/share/doc/quillet/changelog.gz" | sed -n '1s/^quillet (\([^)]*\)).*/\1/p')
[ "$newest" = "$version" ] || fail "the changelog's newest entry is ${newest:-unreadable}, not $version"
# The manual pages: section 8, this version, and nothing man warns about.
for page in quillet quillet-cli; do
  gz=$unpacked/usr/share/man/man8/$page.8.gz
  title=${page^^}
  head=$(zcat "$gz" | sed -n 1p)
  [[ $head == ".TH ${title//-/\\-} 8 "* ]] || fail "$page.8.gz is not a page of section 8: $head"
  grep -qF "\"Quillet $version\"" <<<"$head" || fail "$page.8.gz does not name $version: $head"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$gz" 2>&1 >/dev/null) || fail "man cannot render $page.8.gz"
  [ -z "$warnings" ] || fail "man warns about $page.8.gz: $warnings"
done

# Debian 12 must be able to install it: every dependency resolves.
sim=$(apt-get install --simulate "$deb" 2>&1) || fail "apt-get install --simulate failed: $sim"
grep -q '^Inst quillet ' <<<"$sim" || fail "apt would not install quillet: $sim"

if command -v lintian >/dev/null; then
  tags=$(lintian --fail-on error "$deb" 2>/dev/null) || fail "lintian: $tags"
  [ -z "$tags" ] || printf 'lintian (no errors):\n%s\n' "$tags"
else
  echo "lintian is not installed; skipped"
fi
echo "check_deb: $(basename "$deb") ok"
