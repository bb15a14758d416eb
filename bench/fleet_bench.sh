#!/usr/bin/env bash
# Builds UD_OLBEK and olbek in Release (build-bench/) and runs the fleet
# benchmark: 2,400 units x 2,000 lines in 100 systems, in one root and in 15
# roots (fleet split --roots), at -j 1 and -j all cores, interleaved rounds.
# Options go to fleet_bench.py: --units N, --lines L (a quick try: --units 240
# --lines 200), --jobs J, --rounds R, --scratch DIR (/dev/shm/x for a tmpfs),
# --olbek-base OTHER/olbek (a before/after in one series), --keep.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DOLBEK_TESTS=OFF >/dev/null
cmake --build build-bench -j"${OLBEK_JOBS:-4}" --target UD_OLBEK olbek >/dev/null
exec python3 bench/fleet_bench.py --olbek build-bench/olbek "$@"
