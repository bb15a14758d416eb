#!/usr/bin/env bash
# Builds UD_OLBEK and olbek in Release (build-bench/) and runs the report
# benchmark: fleets of 24, 240 and 2,400 units of 10,000 rows, the fleet
# page's write time, sizes and open time in headless Chromium (about 5 GB of
# scratch for the largest). Options go to report_bench.py: --units 24,240,
# --rows R (a quick try: --units 24,240 --rows 1000), --repeat N, --jobs J,
# --scratch DIR, --keep.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DOLBEK_TESTS=OFF >/dev/null
cmake --build build-bench -j"${OLBEK_JOBS:-4}" --target UD_OLBEK olbek >/dev/null
exec python3 bench/report_bench.py --program "$PWD/build-bench/UD_OLBEK" --tool "$PWD/build-bench/olbek" "$@"
