#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and fuzzes one target,
# or all of them in parallel, for SECONDS each.
#   fuzz/run.sh TARGET|all [SECONDS]      e.g. fuzz/run.sh all 600
# Targets: psndef setndval sdef gdtda pwcpt dwcpt awcpt. New inputs go to
# build-fuzz/corpus/TARGET (the seeds in fuzz/corpus/TARGET stay as they are);
# a failing input is saved as build-fuzz/artifacts/TARGET/crash-* and makes
# the script fail. Logs: build-fuzz/logs/TARGET.log. OLBEK_DETECT_LEAKS=0
# turns leak checks off where LeakSanitizer cannot run.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(psndef setndval sdef gdtda pwcpt dwcpt awcpt)
which=${1:?usage: fuzz/run.sh TARGET|all [SECONDS]}
seconds=${2:-60}
if [ "$which" = all ]; then
  selected=("${targets[@]}")
else
  selected=("$which")
fi

CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOLBEK_FUZZ=ON \
  -DOLBEK_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"${OLBEK_JOBS:-6}" --target "${selected[@]/%/_fuzz}" >/dev/null

run_one() {
  local t=$1
  mkdir -p "build-fuzz/corpus/$t" "build-fuzz/artifacts/$t" build-fuzz/logs
  ASAN_OPTIONS=halt_on_error=1:detect_leaks=${OLBEK_DETECT_LEAKS:-1} UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "build-fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$t/" \
    "build-fuzz/corpus/$t" "fuzz/corpus/$t" >"build-fuzz/logs/$t.log" 2>&1
}

pids=()
for t in "${selected[@]}"; do
  run_one "$t" &
  pids+=($!)
done
status=0
for i in "${!selected[@]}"; do
  t=${selected[$i]}
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; status=1; fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/logs/$t.log" | grep -o '[0-9]*$' || true)
  printf '%-9s %-6s %12s executions  (build-fuzz/logs/%s.log)\n' "$t" "$result" "${runs:-?}" "$t"
  if [ "$result" = FAILED ]; then tail -n 30 "build-fuzz/logs/$t.log"; fi
done
exit $status
