#!/bin/bash
# Extraction benchmark: builds a deterministic synthetic country archive and
# times, interleaved (one round runs each tool once), the extractor with each
# inflate back end (exported Untar through a small driver, one build per back
# end), bsdtar -xzf, tar -xzf, and the inflate limits (zlib's gzread, ISA-L's
# isal_inflate: decompress only). Prints the median wall time, user+sys CPU
# and peak memory of each, and the medians of the paired ratios of a round.
#
#   scripts/bench_untgz.sh [megabytes=300] [runs=5] [build-dir=<repo>/build-bench]
#
# The zlib build goes to <build-dir>-zlib. Without ISA-L only the zlib rows
# are made. BENCH_WORK_DIR chooses where the archive and the extracted trees go
# (a temporary folder by default, removed at the end). BENCH_CPUS pins every
# timed command to those processors (taskset -c list, e.g. BENCH_CPUS=0 for
# one core). BENCH_BEFORE_ZLIB and BENCH_BEFORE_ISAL name untgz_bench_driver
# programs built from another commit (each in a build folder of its own, as
# they load that build's platform library): they are timed in the same rounds
# ("before_zlib", "before_isal") and paired with the current build.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
src=${UNIT_SOURCE_DIR:-$repo}
mb=${1:-300}
runs=${2:-5}
build=${3:-$repo/build-bench}

"$repo/scripts/deps.sh"

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUNIT_BENCH=ON \
    -DUNIT_SANITIZE= -DUNIT_INFLATE= >/dev/null
cmake -S "$src" -B "$build-zlib" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUNIT_BENCH=ON \
    -DUNIT_SANITIZE= -DUNIT_INFLATE=zlib >/dev/null
tools=$build/bench/untgz
have_isal=0
# (the list is read whole: grep -q closing the pipe early would fail it under pipefail)
targets=$(ninja -C "$build" -t targets all)
grep -q '^untgz_inflate_limit_isal:' <<<"$targets" && have_isal=1
if [ $have_isal -eq 1 ]; then
    ninja -C "$build" -j2 untgz_bench_driver untgz_inflate_limit untgz_inflate_limit_isal \
        untgz_make_country >/dev/null
else
    ninja -C "$build" -j2 untgz_inflate_limit untgz_make_country >/dev/null
fi
ninja -C "$build-zlib" -j2 untgz_bench_driver >/dev/null

if [ -n "${BENCH_WORK_DIR:-}" ]; then
    work=$BENCH_WORK_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/untgz_bench.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi
archive=$work/040.BIN

echo "building a ${mb} MB archive in $work"
raw=$("$tools/untgz_make_country" "$archive" "$mb" | sed -n 's/.*bytes=\([0-9]*\).*/\1/p')
packed=$(stat -c %s "$archive")
awk -v r="$raw" -v p="$packed" 'BEGIN { printf "uncompressed %d bytes, compressed %d bytes, ratio %.2f:1\n", r, p, r / p }'

pin=()
if [ -n "${BENCH_CPUS:-}" ]; then
    pin=(taskset -c "$BENCH_CPUS")
    echo "every timed command runs on processors $BENCH_CPUS"
fi

# run <name> <command...>: appends "<wall us> <user+sys s> <peak kB>" to $work/<name>.times
run() {
    local name=$1
    shift
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f "%U %S %M" -o "$work/usage" "${pin[@]}" "$@" >/dev/null
    end=$(date +%s%N)
    read -r user sys rss < <(tail -1 "$work/usage")
    echo "$(( (end - start) / 1000 )) $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') $rss" \
        >>"$work/$name.times"
}

fresh() {
    rm -rf "$work/out"
    mkdir -p "$work/out"
    sync -f "$work" 2>/dev/null || true
}

# untar <name> <driver>: one extraction; the first round checks the files
# against bsdtar's (extracted into $work/ref once).
untar() {
    fresh
    run "$1" "$2" "$archive" "$work/out"
    if [ "$round" -eq 1 ] && ! diff -r "$work/ref/040" "$work/out/MAPPE/TEMP_040" >/dev/null; then
        echo "Untar ($1) output DIFFERS from bsdtar's" >&2
        exit 1
    fi
}

rm -rf "$work"/*.times "$work/ref"
mkdir -p "$work/ref"
bsdtar -xzf "$archive" -C "$work/ref"
names="limit_zlib untar_zlib bsdtar tar"
[ $have_isal -eq 1 ] && names="limit_zlib limit_isal untar_zlib untar_isal bsdtar tar"
before_zlib=${BENCH_BEFORE_ZLIB:-}
before_isal=${BENCH_BEFORE_ISAL:-}
[ $have_isal -eq 1 ] || before_isal=
[ -n "$before_zlib" ] && names="$names before_zlib"
[ -n "$before_isal" ] && names="$names before_isal"
for ((round = 1; round <= runs; round++)); do
    run limit_zlib "$tools/untgz_inflate_limit" "$archive"
    [ $have_isal -eq 1 ] && run limit_isal "$tools/untgz_inflate_limit_isal" "$archive"
    [ -n "$before_zlib" ] && untar before_zlib "$before_zlib"
    untar untar_zlib "$build-zlib/bench/untgz/untgz_bench_driver"
    [ -n "$before_isal" ] && untar before_isal "$before_isal"
    [ $have_isal -eq 1 ] && untar untar_isal "$build/bench/untgz/untgz_bench_driver"
    fresh
    run bsdtar bsdtar -xzf "$archive" -C "$work/out"
    fresh
    run tar tar -xzf "$archive" -C "$work/out"
    [ "$round" -eq 1 ] && echo "Untar output identical to bsdtar's with every back end"
    echo "round $round/$runs done"
done
rm -rf "$work/out" "$work/ref"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
col() { cut -d' ' -f"$2" "$work/$1.times"; }
printf "\n%-11s %9s %9s %9s   (medians of %d rounds; %d MB)\n" tool "wall s" "cpu s" "peak kB" "$runs" "$mb"
for name in $names; do
    awk -v n="$name" -v w="$(col "$name" 1 | median)" -v c="$(col "$name" 2 | median)" \
        -v r="$(col "$name" 3 | sort -n | tail -1)" 'BEGIN { printf "%-11s %9.3f %9.3f %9d\n", n, w / 1e6, c, r }'
done

# ratio <a> <b> <column>: median over the rounds of a/b
ratio() { paste -d' ' <(col "$1" "$3") <(col "$2" "$3") | awk '{ print $1 / $2 }' | median; }
echo
echo "paired ratios (median of the rounds)        wall   cpu"
pair() { printf "%-42s %6.2f %5.2f\n" "$1 / $2" "$(ratio "$1" "$2" 1)" "$(ratio "$1" "$2" 2)"; }
pair untar_zlib limit_zlib
pair untar_zlib bsdtar
if [ $have_isal -eq 1 ]; then
    pair untar_isal bsdtar
    pair untar_isal limit_isal
    pair limit_isal limit_zlib
fi
[ -n "$before_zlib" ] && pair untar_zlib before_zlib
[ -n "$before_isal" ] && pair untar_isal before_isal
true
