#!/usr/bin/env bash
# Package test: builds the Debian package of a configured and built tree
# with cpack into a scratch directory, unpacks it with dpkg -x, and runs
# what it holds: both programs' --version, the demo from the unpacked
# examples, olbek init, and both manual pages through man -l and groff -ww.
#
#   tests/package/package_test.sh BUILD_DIR [CPACK]
set -euo pipefail
build=$1
cpack=${2:-cpack}
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in dpkg-deb dpkg-shlibdeps groff man; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/olbek-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
debs=("$scratch"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $scratch/pkg: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb")"

# dpkg-shlibdeps must have found the C and C++ runtime libraries.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 libstdc++6; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = ud-olbek ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Maintainer field"

tree=$scratch/tree
dpkg -x "$deb" "$tree"
doc=$tree/usr/share/doc/ud-olbek
for f in usr/bin/UD_OLBEK usr/bin/olbek usr/share/man/man1/UD_OLBEK.1 usr/share/man/man1/olbek.1 \
         usr/share/doc/ud-olbek/README.md usr/share/doc/ud-olbek/examples/demo/root/OLBEK/DEFS/SDEF/DEMO.txt \
         usr/share/doc/ud-olbek/examples/cmapss/run_cmapss.py; do
  [ -e "$tree/$f" ] || fail "package lacks /$f"
done

version=$("$tree/usr/bin/UD_OLBEK" --version)
[[ "$version" == "UD_OLBEK "[0-9]* ]] || fail "UD_OLBEK --version printed: $version"
version=$("$tree/usr/bin/olbek" --version)
[[ "$version" == "olbek "[0-9]* ]] || fail "olbek --version printed: $version"

# The demo as a user of the package runs it: a copy of the unpacked root,
# one build run in mode 0, every node to its end of data.
demo=$scratch/demo
cp -r "$doc/examples/demo/root" "$demo"
status=0
"$tree/usr/bin/UD_OLBEK" DEMO 0 0 1 "$demo" >"$scratch/demo.out" || status=$?
[ "$status" -eq 0 ] || { cat "$scratch/demo.out"; fail "demo run exit status $status"; }
grep -q 'I00MN9: UD_OLBEK program is ended' "$scratch/demo.out" || fail "demo run has no end message"
for sdef_node in "$demo"/OLBEK/DEFS/NDEF/*.txt; do
  name=$(basename "$sdef_node" .txt)
  out=$(ls "$demo"/OLBEK/DATA/DOUT/ND_*_DW_DEMO_"$name"_OUT.csv 2>/dev/null || true)
  [ -n "$out" ] || fail "no output data set for node $name"
  rows=$(grep -c '^[0-9]' "$out")
  lines=$(grep -c . "$demo/OLBEK/DATA/DINP/$name.txt")
  [ "$rows" -eq "$lines" ] || fail "$out: $rows rows for $lines input lines"
done

# olbek init from the package makes a root that a run accepts.
"$tree/usr/bin/olbek" init "$scratch/fresh" >/dev/null || fail "olbek init"
[ -d "$scratch/fresh/OLBEK/DATA/CPT" ] || fail "olbek init made no DATA/CPT"

# Both pages render with man and are clean under groff's warnings.
for page in UD_OLBEK olbek; do
  file=$tree/usr/share/man/man1/$page.1
  warnings=$(groff -ww -z -man "$file" 2>&1)
  [ -z "$warnings" ] || fail "groff -ww -z -man $page.1: $warnings"
  MANWIDTH=80 MANPAGER=cat man -l "$file" >"$scratch/$page.txt" 2>"$scratch/$page.err" ||
    fail "man -l $page.1: $(cat "$scratch/$page.err")"
  [ ! -s "$scratch/$page.err" ] || fail "man -l $page.1 warned: $(cat "$scratch/$page.err")"
  grep -q '^NAME' "$scratch/$page.txt" || fail "man -l $page.1 has no NAME section"
  grep -q "$page" "$scratch/$page.txt" || fail "man -l $page.1 does not name $page"
done
echo "package test passed"
