#!/usr/bin/env bash
# Installs the Debian packages that building and testing UD_OLBEK need, and
# only those that are missing: `apt-get update` once, then one install. Runs
# as root, or through sudo when it is there; otherwise it names the packages
# to install and fails.
#
#   scripts/setup.sh               everything ./test.sh needs
#   scripts/setup.sh --build-only  only what building the programs needs
set -euo pipefail

build=(cmake g++ make libcli11-dev libhowardhinnant-date-dev)
# GoogleTest and Google Benchmark for the tests and benchmarks, clang and its
# runtime libraries (libFuzzer) for the fuzz targets, Eigen for olbek's
# health indicator, Chromium for the report page's test, GNU parallel for
# fleets, groff and man-db to render the manual pages, dpkg-dev and file
# for the package's dependencies (dpkg-shlibdeps, and CPack's check of the
# binaries), lintian for Debian's checks of the package.
tests=(libgtest-dev libbenchmark-dev python3 clang libclang-rt-14-dev libeigen3-dev
       chromium parallel groff man-db dpkg-dev file lintian)
# promtool (package prometheus) checks olbek metrics' output and the alert rules.
tests+=(prometheus)
# A single-host Slurm cluster (munged, slurmctld, slurmd, sbatch) and sshd on
# loopback addresses, started by the fleet tests themselves.
tests+=(munge slurmctld slurmd slurm-client openssh-server openssh-client)

case "${1:-}" in
  --build-only) packages=("${build[@]}" libeigen3-dev) ;;
  "") packages=("${build[@]}" "${tests[@]}") ;;
  *) echo "usage: $0 [--build-only]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  # A package counts as present only when dpkg calls it installed.
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup: missing Debian packages: ${missing[*]}" >&2
  echo "setup: install them as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}"
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
