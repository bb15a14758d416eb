#!/usr/bin/env bash
# Refreshes the vendored uPlot (minified script, stylesheet, licence) from
# npm. The version is pinned here and in VERSION; `olbek` embeds these files
# when it is built, so a report page never fetches anything.
#   third_party/uplot/update.sh [VERSION]
set -euo pipefail
version=${1:-1.6.32}
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "uplot@$version" >/dev/null && tar xzf "uplot-$version.tgz")
cp "$work/package/dist/uPlot.iife.min.js" "$work/package/dist/uPlot.min.css" \
   "$work/package/LICENSE" "$here/"
echo "$version" >"$here/VERSION"
echo "uPlot $version in $here"
