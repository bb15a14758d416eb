#!/usr/bin/env bash
# Builds UD_OLBEK and olbek (build/, its progress shown) and runs UD_OLBEK on
# the bundled demo: a copy of examples/demo/root in demo-run/ (the repository
# stays clean), first in build mode with a limit of 150 pairs per node, then
# once more to continue the paused node.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh --build-only
# A fresh build directory is configured without the tests, whose libraries
# only ./test.sh installs; an existing one keeps its settings.
config=()
[ -f build/CMakeCache.txt ] || config=(-DOLBEK_TESTS=OFF)
echo "== Building build/UD_OLBEK and build/olbek (Release; a minute or two the first time)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${config[@]}" >/dev/null
cmake --build build --target UD_OLBEK olbek -j"$(nproc)"
echo
rm -rf demo-run
cp -r examples/demo/root demo-run
root="$PWD/demo-run"
for run in "DEMO 0 150 1" "DEMO 0 150 0"; do
  echo "== UD_OLBEK $run $root"
  status=0
  # shellcheck disable=SC2086
  ./build/UD_OLBEK $run "$root" || status=$?
  echo "   exit status $status"
done
echo
echo "Rows are in $root/OLBEK/DATA/DOUT/, checkpoints in $root/OLBEK/DATA/CPT/."
python3 examples/demo/summary.py "$root"
