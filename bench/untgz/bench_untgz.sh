#!/bin/bash
# Extraction benchmark: builds (once, under the work folder's "untgz",
# default /tmp/bench/untgz) a deterministic synthetic country archive and
# times, interleaved (one round runs each tool once), the extractor with each
# inflate back end (exported Untar through a small driver, one build per back
# end), bsdtar -xzf, tar -xzf, and the inflate limits (zlib's gzread, ISA-L's
# isal_inflate: decompress only). Prints the median wall time, user+sys CPU
# and peak memory of each, and the medians of the paired ratios of a round.
#
#   bench/untgz/bench_untgz.sh [--megabytes 300] [--rounds 5] [--build DIR]
#                              [--before-zlib DRIVER] [--before-isal DRIVER]
#                              [--candidates "NAME=DRIVER ..."] [--work DIR] [--cpus LIST]
#
# --build defaults to build-bench; the zlib build goes to <build>-zlib.
# Without ISA-L only the zlib rows are made. --cpus pins every timed command
# to those processors (taskset -c list, e.g. --cpus 0 for one core).
# --before-zlib and --before-isal name untgz_bench_driver programs built from
# another commit (each in a build folder of its own, as they load that
# build's platform library): they are timed in the same rounds
# ("before_zlib", "before_isal") and paired with the current build.
# --candidates names more drivers (ISA-L builds of other variants, each in its
# own build folder), timed in the same rounds and paired with the inflate
# limit, bsdtar and, when given, before_isal.
set -euo pipefail
source "$(dirname "$0")/../bench_lib.sh"

megabytes=300
rounds=5
build=$bench_repo/build-bench
before_zlib=
before_isal=
candidates=
parse_options "megabytes rounds build before-zlib before-isal candidates" "$@"
declare -A candidate_driver
for candidate in $candidates; do
    name=${candidate%%=*}
    if [ "$name" = "$candidate" ] || [[ ! $name =~ ^[a-z0-9_]+$ ]]; then
        echo "--candidates takes NAME=DRIVER pairs, NAME of a-z, 0-9 and _: $candidate" >&2
        exit 2
    fi
    candidate_driver[$name]=$(realpath "${candidate#*=}")
done
build=$(realpath -m "$build")
src=${UNIT_SOURCE_DIR:-$bench_repo}

"$bench_repo/scripts/deps.sh"

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUNIT_BENCH=ON \
    -DUNIT_SANITIZE= -DUNIT_INFLATE= >/dev/null
cmake -S "$src" -B "$build-zlib" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUNIT_BENCH=ON \
    -DUNIT_SANITIZE= -DUNIT_INFLATE=zlib >/dev/null
tools=$build/bench/untgz
have_isal=0
has_target "$build" untgz_inflate_limit_isal && have_isal=1
if [ $have_isal -eq 1 ]; then
    ninja -C "$build" -j2 untgz_bench_driver untgz_inflate_limit untgz_inflate_limit_isal \
        untgz_make_country >/dev/null
else
    ninja -C "$build" -j2 untgz_inflate_limit untgz_make_country >/dev/null
fi
ninja -C "$build-zlib" -j2 untgz_bench_driver >/dev/null

work_folder untgz
archive=$work/040-${megabytes}M.BIN
[ -z "$cpus" ] || echo "every timed command runs on processors $cpus"
if [ ! -f "$archive" ]; then
    echo "building a ${megabytes} MB archive in $work"
    "$tools/untgz_make_country" "$archive.part" "$megabytes" >"$work/archive.txt"
    mv "$archive.part" "$archive"
fi
raw=$(sed -n 's/.*bytes=\([0-9]*\).*/\1/p' "$work/archive.txt")
packed=$(stat -c %s "$archive")
awk -v r="$raw" -v p="$packed" 'BEGIN { printf "uncompressed %d bytes, compressed %d bytes, ratio %.2f:1\n", r, p, r / p }'

fresh() {
    rm -rf "$work/out"
    mkdir -p "$work/out"
    sync -f "$work" 2>/dev/null || true
}

# untar <name> <driver>: one extraction; the first round checks the files
# against bsdtar's (extracted into $work/ref once).
untar() {
    fresh
    timed "$1" "$2" "$archive" "$work/out"
    if [ "$round" -eq 1 ] && ! diff -r "$work/ref/040" "$work/out/MAPPE/TEMP_040" >/dev/null; then
        echo "Untar ($1) output DIFFERS from bsdtar's" >&2
        exit 1
    fi
}

rm -rf "$work/ref"
mkdir -p "$work/ref"
bsdtar -xzf "$archive" -C "$work/ref"
[ $have_isal -eq 1 ] || before_isal=
# One round runs each command once, the order turned by one place each round:
# removing the last command's 300 MB of output leaves the file system busy for
# a while, and in a fixed order the same command always paid for it.
steps=(limit_zlib untar_zlib bsdtar tar)
[ $have_isal -eq 1 ] && steps=(limit_zlib limit_isal untar_zlib untar_isal bsdtar tar)
[ -n "$before_zlib" ] && steps+=(before_zlib)
[ -n "$before_isal" ] && steps+=(before_isal)
for name in "${!candidate_driver[@]}"; do steps+=("cand_$name"); done
run_step() {
    case $1 in
        cand_*) untar "$1" "${candidate_driver[${1#cand_}]}" ;;
        limit_zlib) timed limit_zlib "$tools/untgz_inflate_limit" "$archive" ;;
        limit_isal) timed limit_isal "$tools/untgz_inflate_limit_isal" "$archive" ;;
        untar_zlib) untar untar_zlib "$build-zlib/bench/untgz/untgz_bench_driver" ;;
        untar_isal) untar untar_isal "$build/bench/untgz/untgz_bench_driver" ;;
        before_zlib) untar before_zlib "$before_zlib" ;;
        before_isal) untar before_isal "$before_isal" ;;
        bsdtar | tar) fresh && timed "$1" "$1" -xzf "$archive" -C "$work/out" ;;
    esac
}
for ((round = 1; round <= rounds; round++)); do
    for ((i = 0; i < ${#steps[@]}; i++)); do
        run_step "${steps[(i + round - 1) % ${#steps[@]}]}"
    done
    [ "$round" -eq 1 ] && echo "Untar output identical to bsdtar's with every back end"
    echo "round $round/$rounds done"
done
rm -rf "$work/out" "$work/ref"

printf "\n%-34s %9s %9s %9s   (medians of %d rounds; %d MB)\n" tool "wall s" "cpu s" "peak kB" \
    "$rounds" "$megabytes"
for name in "${steps[@]}"; do
    print_row "$name" "$name"
done

echo
printf "%-46s %6s %6s\n" "paired ratios (median of the rounds)" wall cpu
pair() { print_pair "$1" "$2" "$1 / $2"; }
pair untar_zlib limit_zlib
pair untar_zlib bsdtar
if [ $have_isal -eq 1 ]; then
    pair untar_isal bsdtar
    pair untar_isal limit_isal
    pair limit_isal limit_zlib
fi
[ -n "$before_zlib" ] && pair untar_zlib before_zlib
[ -n "$before_isal" ] && pair untar_isal before_isal
for name in "${!candidate_driver[@]}"; do
    [ $have_isal -eq 0 ] || pair "cand_$name" limit_isal
    pair "cand_$name" bsdtar
    [ -z "$before_isal" ] || pair "cand_$name" before_isal
done
true
