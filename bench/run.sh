#!/usr/bin/env bash
# Builds UD_OLBEK and the floor program in Release (build-bench/) and runs the
# end-to-end benchmark. Options go to bench.py: --large adds 24 x 200,000 and
# 1 x 1,200,000 lines; --repeat N, --lines L, --seed S.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DOLBEK_TESTS=OFF -DOLBEK_BENCH=ON >/dev/null
cmake --build build-bench -j6 --target UD_OLBEK olbek_floor >/dev/null
exec python3 bench/bench.py --program build-bench/UD_OLBEK --floor build-bench/olbek_floor "$@"
