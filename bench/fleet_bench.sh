#!/usr/bin/env bash
# Builds UD_OLBEK and olbek in Release (build-bench/) and runs the fleet
# benchmark: 2,400 units x 10,000 lines in 100 systems, run with -j 1 and
# with -j all cores. Options go to fleet_bench.py: --units N, --lines L
# (a quick try: --units 240 --lines 2000), --jobs J, --scratch DIR, --keep.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DOLBEK_TESTS=OFF >/dev/null
cmake --build build-bench -j"${OLBEK_JOBS:-4}" --target UD_OLBEK olbek >/dev/null
exec python3 bench/fleet_bench.py --olbek build-bench/olbek "$@"
