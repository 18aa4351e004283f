#!/usr/bin/env bash
# The plugin's conventions (.clang-tidy: identifier prefixes, nullptr) checked
# on every source of frame/, mapplugin/, cartotree/, untgz/ and containers/
# (their headers through the sources that include them). Fails on a finding.
#
#   scripts/tidy.sh [build-dir=build] [--fix]
#
# The build folder gives the compile commands (configured when missing).
# --fix applies clang-tidy's own fixes instead of failing.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
fix=()
[ "${2:-}" = --fix ] && fix=(-fix)
if [ ! -f "$build/compile_commands.json" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
# The module's sources only: the tests' copies of the same files have other flags.
mapfile -t sources < <(ls frame/*.cpp mapplugin/*.cpp cartotree/*.cpp untgz/*.cpp)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
run-clang-tidy-14 -quiet -p "$build" -j "$(nproc)" "${fix[@]}" "${sources[@]}" >"$log" 2>&1 ||
    status=$?
grep -v '^[0-9]* warnings\? generated\.$\|^Suppressed\|^Use -header-filter\|^clang-tidy-14 \|^Running clang-tidy' "$log" || true
[ $status -eq 0 ] && echo "tidy: ${#sources[@]} sources clean"
exit $status
