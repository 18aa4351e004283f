#!/bin/bash
# Many files in one folder of a FAT card: the extractor (through the bench
# driver, FAT case folding on) against bsdtar -xzf, on archives of 2 500,
# 5 000, 10 000 and 20 000 files (built once under the work folder's
# "flat_folder", default /tmp/bench/flat_folder). Runs are interleaved
# (A B A B ...); prints the median wall and user+sys CPU seconds and the
# largest peak memory of each.
#
#   bench/untgz/flat_folder.sh [--rounds 3] [--build DIR] [--before DRIVER]
#                              [--sizes "2500 5000 10000 20000"] [--work DIR] [--cpus LIST]
#
# --build defaults to build-bench. An older driver (an untgz_bench_driver
# built from another commit, in a build folder of its own: it loads that
# build's platform library) is timed as "before" in the same rounds.
set -euo pipefail
source "$(dirname "$0")/../bench_lib.sh"

rounds=3
build=$bench_repo/build-bench
before=
sizes="2500 5000 10000 20000"
parse_options "rounds build before sizes" "$@"
build=$(realpath -m "$build")

cmake -S "$bench_repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUNIT_BENCH=ON \
    -DUNIT_SANITIZE= >/dev/null
ninja -C "$build" -j2 untgz_bench_driver untgz_make_flat >/dev/null
tools=$build/bench/untgz

work_folder flat_folder
for n in $sizes; do
    [ -f "$work/$n.BIN" ] || "$tools/untgz_make_flat" "$work/$n.BIN" "$n" >/dev/null
done

# extract <name> <size> <command...>: one run into a fresh output folder.
extract() {
    local name=$1 size=$2
    shift 2
    rm -rf "$work/out"
    mkdir -p "$work/out"
    timed "${name}_$size" "$@"
}

tools_run=(after bsdtar)
[ -n "$before" ] && tools_run=(before after bsdtar)
for ((round = 1; round <= rounds; round++)); do
    for n in $sizes; do
        for t in "${tools_run[@]}"; do
            case $t in
            before) extract before "$n" "$before" "$work/$n.BIN" "$work/out" ;;
            after) extract after "$n" "$tools/untgz_bench_driver" "$work/$n.BIN" "$work/out" ;;
            bsdtar) extract bsdtar "$n" bsdtar -xzf "$work/$n.BIN" -C "$work/out" ;;
            esac
        done
        [ "$(ls "$work/out/040" | wc -l)" -eq "$n" ] || { echo "bsdtar gave a wrong count" >&2; exit 1; }
    done
    echo "round $round/$rounds done"
done
rm -rf "$work/out"

printf "\n%-34s %9s %9s %9s   (medians of %d interleaved rounds)\n" "" "wall s" "cpu s" "peak kB" \
    "$rounds"
for n in $sizes; do
    for t in "${tools_run[@]}"; do
        print_row "${t}_$n" "$t, $n files"
    done
done
