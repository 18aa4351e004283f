#!/bin/bash
# Many files in one folder of a FAT card: the extractor (through the bench
# driver, FAT case folding on) against bsdtar -xzf, on archives of 2 500,
# 5 000, 10 000 and 20 000 files. Runs are interleaved (A B A B ...); prints
# the median wall, user and system seconds of each.
#
#   bench/untgz/flat_folder.sh [runs=3] [build-dir=<repo>/build-bench] [older driver]
#
# An older driver (an untgz_bench_driver built from another commit, in a build
# folder of its own: it loads that build's platform library) is timed as
# "before" in the same rounds. FLAT_SIZES overrides the file counts.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-3}
build=${2:-$repo/build-bench}
before=${3:-}
sizes=${FLAT_SIZES:-"2500 5000 10000 20000"}

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUNIT_BENCH=ON \
    -DUNIT_SANITIZE= >/dev/null
ninja -C "$build" -j2 untgz_bench_driver untgz_make_flat >/dev/null
tools=$build/bench/untgz

work=$(mktemp -d "${TMPDIR:-/tmp}/untgz_flat.XXXXXX")
trap 'rm -rf "$work"' EXIT
for n in $sizes; do "$tools/untgz_make_flat" "$work/$n.BIN" "$n" >/dev/null; done

# timed <name> <size> <command...>: appends "wall user sys" to $work/<name>_<size>.times
timed() {
    local name=$1 size=$2
    shift 2
    rm -rf "$work/out"
    mkdir -p "$work/out"
    /usr/bin/time -f "%e %U %S" -o "$work/t" "$@" >/dev/null
    tail -1 "$work/t" >>"$work/${name}_$size.times"
}

tools_run=(after bsdtar)
[ -n "$before" ] && tools_run=(before after bsdtar)
for ((i = 1; i <= runs; i++)); do
    for n in $sizes; do
        for t in "${tools_run[@]}"; do
            case $t in
            before) timed before "$n" "$before" "$work/$n.BIN" "$work/out" ;;
            after) timed after "$n" "$tools/untgz_bench_driver" "$work/$n.BIN" "$work/out" ;;
            bsdtar) timed bsdtar "$n" bsdtar -xzf "$work/$n.BIN" -C "$work/out" ;;
            esac
        done
        [ "$(ls "$work/out/040" | wc -l)" -eq "$n" ] || { echo "bsdtar gave a wrong count" >&2; exit 1; }
    done
    echo "round $i/$runs done"
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf "\n%-7s %7s %9s %9s %9s   (median of %d interleaved runs)\n" tool files wall user sys "$runs"
for n in $sizes; do
    for t in "${tools_run[@]}"; do
        f=$work/${t}_$n.times
        printf "%-7s %7d %9.3f %9.3f %9.3f\n" "$t" "$n" "$(cut -d' ' -f1 "$f" | median)" \
            "$(cut -d' ' -f2 "$f" | median)" "$(cut -d' ' -f3 "$f" | median)"
    done
done
