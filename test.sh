#!/usr/bin/env bash
# Builds UD_OLBEK and runs every test (unit and end-to-end), then the same
# suite built with AddressSanitizer and UBSan (build-asan/), the end-to-end
# tests on one thread and built with ThreadSanitizer (build-tsan/), then a
# brief run of every fuzz target (build-fuzz/, needs clang). OLBEK_JOBS caps the build
# jobs; OLBEK_FUZZ_SECONDS sets the fuzzing time per target (0 skips it).
# First installs the Debian packages that a fresh machine lacks.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
jobs=${OLBEK_JOBS:-$(nproc)}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DOLBEK_TESTS=ON -DOLBEK_WERROR=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# Any sanitizer report stops the process that made it, the program run by
# the end-to-end tests included, and so fails its test.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOLBEK_TESTS=ON -DOLBEK_SANITIZE=ON \
  -DOLBEK_WERROR=ON
cmake --build build-asan -j"$jobs"
# LeakSanitizer stops the threads of the process it checks; a machine that
# forbids that makes it abort every process at exit, so there leaks go
# unchecked (said here) rather than failing every test.
leaks=1
if ! probe=$(ASAN_OPTIONS=detect_leaks=1 build-asan/olbek_tests --gtest_list_tests 2>&1); then
  echo "note: LeakSanitizer does not work on this machine; leak checks are off"
  echo "$probe" | tail -n 5
  leaks=0
fi
ASAN_OPTIONS=halt_on_error=1:detect_leaks=$leaks:strict_string_checks=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

# The end-to-end tests once more with the loop on one thread, and built with
# ThreadSanitizer (build-tsan/), where the program runs its nodes on threads.
OLBEK_THREADS=1 ctest --test-dir build -L e2e --output-on-failure -j"$jobs"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOLBEK_TESTS=ON -DOLBEK_SANITIZE=thread \
  -DOLBEK_WERROR=ON
cmake --build build-tsan -j"$jobs" --target UD_OLBEK olbek_e2e_tests
TSAN_OPTIONS=halt_on_error=1:exitcode=66 ctest --test-dir build-tsan -L e2e --output-on-failure -j"$jobs"

seconds=${OLBEK_FUZZ_SECONDS:-30}
if [ "$seconds" -gt 0 ]; then
  OLBEK_JOBS=$jobs OLBEK_DETECT_LEAKS=$leaks fuzz/run.sh all "$seconds"
fi
