#!/usr/bin/env bash
# Package test: builds the Debian package of a configured and built tree
# with cpack into a scratch directory, has lintian check it (no error, no
# warning), unpacks it with dpkg -x, checks that its programs are stripped
# and hardened and that it holds its copyright file and changelog, and runs
# what it holds: both programs' --version, the demo from the unpacked
# examples, olbek init, and both manual pages through man -l and groff -ww.
#
#   tests/package/package_test.sh BUILD_DIR [CPACK [-D VAR=VALUE...]]
set -euo pipefail
build=$1
cpack=${2:-cpack}
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in dpkg-deb dpkg-shlibdeps groff man readelf gzip; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/olbek-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Extra cpack settings (-D VAR=VALUE) may follow, to see a check fail.
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" "${@:3}" >"$scratch/cpack.log" 2>&1 ||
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
# The long description: every line indented by exactly one blank (" ." for
# a blank line), at most 80 characters, so that it renders as paragraphs.
description=$(dpkg-deb -f "$deb" Description | tail -n +2)
[ -n "$description" ] || fail "no long description"
ragged=$(grep -nvE '^ ([^ ].*)?$' <<<"$description" || true)
[ -z "$ragged" ] || fail "long description lines not indented by one blank: $ragged"
long=$(awk 'length > 80 {print NR": "$0}' <<<"$description")
[ -z "$long" ] || fail "long description lines over 80 characters: $long"

# Debian's own checks of the package: every error and warning fails.
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" >"$scratch/lintian.txt" 2>&1 ||
    { grep -E '^[EW]: ' "$scratch/lintian.txt" || cat "$scratch/lintian.txt"; fail "lintian"; }
  ! grep -E '^[EW]: ' "$scratch/lintian.txt" || fail "lintian reported the lines above"
  echo "lintian: no errors or warnings"
else
  echo "SKIP lintian: not installed (scripts/setup.sh installs it); its checks are not run"
fi

tree=$scratch/tree
dpkg -x "$deb" "$tree"
doc=$tree/usr/share/doc/ud-olbek
for f in usr/bin/UD_OLBEK usr/bin/olbek usr/share/man/man1/UD_OLBEK.1.gz usr/share/man/man1/olbek.1.gz \
         usr/share/doc/ud-olbek/README.md usr/share/doc/ud-olbek/examples/demo/root/OLBEK/DEFS/SDEF/DEMO.txt \
         usr/share/doc/ud-olbek/examples/cmapss/run_cmapss.py usr/share/doc/ud-olbek/copyright \
         usr/share/doc/ud-olbek/changelog.Debian.gz; do
  [ -e "$tree/$f" ] || fail "package lacks /$f"
done
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
  fail "copyright is not in the machine-readable format"
top=$(gzip -dc "$doc/changelog.Debian.gz" | head -n 1)
[[ "$top" == "ud-olbek ($(dpkg-deb -f "$deb" Version)) "* ]] ||
  fail "changelog's top entry '$top' is not the package's version $(dpkg-deb -f "$deb" Version)"

# Stripped, and built as Debian hardens its programs: position-independent,
# relocations read-only and bound at start, stack protector, fortified calls.
for program in UD_OLBEK olbek; do
  bin=$tree/usr/bin/$program
  # Whole outputs first: grep -q ending a pipe early would fail it (pipefail).
  sections=$(readelf -S "$bin") header=$(readelf -h "$bin") segments=$(readelf -lW "$bin")
  dynamic=$(readelf -d "$bin") symbols=$(readelf --dyn-syms -W "$bin")
  ! grep -q '\.symtab' <<<"$sections" || fail "$program is not stripped (it has .symtab)"
  grep -q 'Type:.*DYN' <<<"$header" || fail "$program is not position-independent"
  grep -q GNU_RELRO <<<"$segments" || fail "$program has no read-only relocations (relro)"
  grep -q 'FLAGS.*NOW' <<<"$dynamic" || fail "$program does not bind at start (-z now)"
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
  grep -qE '__[a-z]+_chk@' <<<"$symbols" || fail "$program calls no fortified function"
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
  file=$tree/usr/share/man/man1/$page.1.gz
  warnings=$(gzip -dc "$file" | groff -ww -z -man 2>&1)
  [ -z "$warnings" ] || fail "groff -ww -z -man $page.1: $warnings"
  MANWIDTH=80 MANPAGER=cat man -l "$file" >"$scratch/$page.txt" 2>"$scratch/$page.err" ||
    fail "man -l $page.1: $(cat "$scratch/$page.err")"
  [ ! -s "$scratch/$page.err" ] || fail "man -l $page.1 warned: $(cat "$scratch/$page.err")"
  grep -q '^NAME' "$scratch/$page.txt" || fail "man -l $page.1 has no NAME section"
  grep -q "$page" "$scratch/$page.txt" || fail "man -l $page.1 does not name $page"
done
echo "package test passed"
