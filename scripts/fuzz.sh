#!/bin/sh
# Builds the libFuzzer targets with clang under ASan+UBSan and runs each for a
# bounded time: the extractor on a freshly generated seed corpus, the text
# readers (descriptors, the version file, side files) on the seeds kept in
# fuzz/seeds/<target>/.
#
#   scripts/fuzz.sh [build-dir] [seconds per target]   defaults: <repo>/build-fuzz 30
#
# FUZZ_TARGETS picks targets (default: all four, e.g. FUZZ_TARGETS=side_file_fuzz).
# The seed is fixed (FUZZ_SEED, 1 by default) so that a run can be repeated.
# Each target's corpus grows in <build-dir>/fuzz/corpus/<target>/ across runs.
# UNIT_INFLATE=zlib or isal chooses the extractor's inflate back end (default:
# isal when installed); with ISA-L installed every input is also read through
# both back ends, which must agree.
#
# Exits non-zero when the build fails or a fuzzer finds a fault (the
# reproducer is left in the current folder as crash-*, leak-* or timeout-*;
# run it again with <build-dir>/fuzz/<target> <file>).
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
src=${UNIT_SOURCE_DIR:-$repo}
build=${1:-$repo/build-fuzz}
seconds=${2:-30}
targets=${FUZZ_TARGETS:-untgz_fuzz descriptor_fuzz version_file_fuzz side_file_fuzz}

"$repo/scripts/deps.sh"

CC=clang CXX=clang++ cmake -S "$src" -B "$build" -G Ninja -DUNIT_FUZZ=ON \
    -DUNIT_SANITIZE=address -DUNIT_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="" -DUNIT_INFLATE="${UNIT_INFLATE:-}"
# shellcheck disable=SC2086
ninja -C "$build" -j2 untgz_fuzz_seeds $targets

for target in $targets; do
    corpus=$build/fuzz/corpus/$target
    seeds=$src/fuzz/seeds/$target
    max_len=4096
    mkdir -p "$corpus"
    if [ "$target" = untgz_fuzz ]; then
        seeds=$build/fuzz/seeds
        max_len=65536
        rm -rf "$seeds"
        mkdir -p "$seeds"
        "$build/fuzz/untgz_fuzz_seeds" "$seeds"
    fi
    echo "== $target: $seconds s"
    "$build/fuzz/$target" -seed="${FUZZ_SEED:-1}" -max_total_time="$seconds" \
        -max_len="$max_len" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
        "$corpus" "$seeds"
done
