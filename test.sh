#!/usr/bin/env bash
# Builds UD_OLBEK and runs every test (unit and end-to-end).
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DOLBEK_TESTS=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
