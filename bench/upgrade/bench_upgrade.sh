#!/bin/bash
# The whole upgrade against the standard tools. Builds once (kept under the
# work folder's "media", default /tmp/bench/media) a medium of N countries holding
# SIZE bytes uncompressed, a card of older data for it, and the same medium at
# a quarter of the size; then times, interleaved (each round runs every
# command once), R rounds:
#
#   run empty, tick 1      mapupg run onto an empty card, --tick-us 1
#   run older, tick 1      the same onto a copy of the older card
#   run empty/older, 2 ms  the same two with the unit's tick (--tick-us 2000)
#   baseline               bsdtar -xzf of each archive, cp of the plain and
#                          shared files, sync
#   zlib / ISA-L limit     each archive inflated and thrown away
#   run empty, 1/4 size    the first command on the smaller medium (memory)
#   before, empty, tick 1  with --before: the first command with that build
#
# mapupg runs with --no-verify (the card is verified, untimed, in the first
# round). Prints medians of wall and user+sys CPU time, the largest peak
# resident memory, the paired ratios (median over the rounds of the ratio in
# one round), the fixed waits of the 2 ms tick per country, and the peak
# memory of the two medium sizes.
#
#   bench/upgrade/bench_upgrade.sh [--size BYTES|1G] [--countries N] [--rounds R] [--build DIR]
#                                  [--before DIR] [--work DIR] [--cpus LIST]
#
# --build defaults to build-bench; a missing build is configured as Release
# (BENCH_INFLATE=zlib or isal chooses the back end), another build type is
# refused. --before names a Release build of another commit with mapupg and
# the module built; its run is paired with the current build's.
set -euo pipefail
source "$(dirname "$0")/../bench_lib.sh"
source "$(dirname "$0")/upgrade_lib.sh"

size=1G
countries=4
rounds=3
build=$bench_repo/build-bench
before=
parse_options "size countries rounds build before" "$@"
bytes=$(parse_size "$size")

prepare_build "$build"
big=$(medium_for "$countries" "$bytes")
small=$(medium_for "$countries" $((bytes / 4)))
work_folder "upgrade-$backend"
card=$work/card
archives=("$big"/medium/DATA/MAPPE/*/*.BIN)
packed=$(cat "${archives[@]}" | wc -c)
echo "medium: $countries countries, $bytes bytes uncompressed, ${#archives[@]} archives of" \
    "$packed bytes in all; $rounds rounds"

# upgrade <name> <medium folder> <card to start from, or empty> <tick>
#         [<mapupg> <module>]
upgrade() {
    if [ -n "$3" ]; then
        rm -rf "$card"
        cp -a "$3" "$card"
        sync -f "$work"
    else
        clear_folder "$card"
    fi
    timed "$1" "${5:-$mapupg}" run --medium "$2/medium" --card "$card" --unit "$work/unit" \
        --plugin "${6:-$plugin}" --tick-us "$4" --no-verify --json
    if [ "$round" -eq 1 ] && ! "$mapupg" verify --medium "$2/medium" --card "$card" >"$work/verify.out"; then
        echo "$1: the card does not verify" >&2
        cat "$work/verify.out" >&2
        exit 1
    fi
}

baseline() {
    clear_folder "$card"
    timed baseline bash -c '
        set -e
        medium=$1/medium/DATA/MAPPE card=$2
        mkdir -p "$card/MAPPE"
        for folder in "$medium"/[0-9][0-9][0-9]; do
            for archive in "$folder"/*.BIN; do bsdtar -xzf "$archive" -C "$card/MAPPE"; done
            find "$folder" -maxdepth 1 -type f ! -name "*.BIN" ! -name DESCRI.DAT \
                -exec cp -t "$card/MAPPE/${folder##*/}" {} +
        done
        cp "$medium"/GRUPPO_4_ROOT.DAT* "$medium"/db_dwnl_gl.out* "$card"
        sync -f "$card"' baseline "$big" "$card"
}

# limit <name> <program>: every archive inflated in turn.
limit() {
    timed "$1" bash -c 'program=$1; shift; for a in "$@"; do "$program" "$a"; done' \
        limit "$2" "${archives[@]}"
}

# before_1 runs next to empty_1, before it in odd rounds and after it in even
# ones: a run is slowed by the removal of the output of the run before it.
before_run() { [ -z "$before" ] || upgrade before_1 "$big" "" 1 "$before/tools/mapupg/mapupg" \
    "$before/MapUpgPlugin.so"; }
for ((round = 1; round <= rounds; round++)); do
    [ $((round % 2)) -eq 0 ] || before_run
    upgrade empty_1 "$big" "" 1
    [ $((round % 2)) -eq 1 ] || before_run
    upgrade older_1 "$big" "$big/older" 1
    upgrade empty_2000 "$big" "" 2000
    upgrade older_2000 "$big" "$big/older" 2000
    baseline
    limit limit_zlib "$limit_zlib"
    [ -n "$limit_isal" ] && limit limit_isal "$limit_isal"
    upgrade small_1 "$small" "" 1
    echo "round $round/$rounds done"
done
rm -rf "$card" "$work/unit"

printf "\n%-34s %9s %9s %9s   (%s back end; medians of %d rounds)\n" "" "wall s" "cpu s" "peak kB" \
    "$backend" "$rounds"
print_row empty_1 "run, empty card, tick 1 us"
print_row older_1 "run, older card, tick 1 us"
print_row empty_2000 "run, empty card, tick 2 ms"
print_row older_2000 "run, older card, tick 2 ms"
print_row baseline "bsdtar + cp + sync"
print_row limit_zlib "zlib inflate limit"
[ -n "$limit_isal" ] && print_row limit_isal "ISA-L inflate limit"
print_row small_1 "run, empty card, 1/4 size"
[ -z "$before" ] || print_row before_1 "before: run, empty card, tick 1 us"

printf "\n%-46s %6s %6s\n" "paired ratios (median of the rounds)" wall cpu
print_pair empty_1 baseline "run empty, tick 1 / baseline"
print_pair older_1 baseline "run older, tick 1 / baseline"
print_pair empty_1 limit_zlib "run empty, tick 1 / zlib limit"
[ -n "$limit_isal" ] && print_pair empty_1 limit_isal "run empty, tick 1 / ISA-L limit"
[ -n "$limit_isal" ] && print_pair limit_isal limit_zlib "ISA-L limit / zlib limit"
print_pair baseline limit_zlib "baseline / zlib limit"
print_pair older_1 empty_1 "run older / run empty, tick 1"
print_pair empty_2000 empty_1 "run empty, tick 2 ms / tick 1 us"
print_pair older_2000 older_1 "run older, tick 2 ms / tick 1 us"
[ -z "$before" ] || print_pair empty_1 before_1 "run empty, tick 1 / before"

echo
for card_kind in empty older; do
    paste -d' ' <(column_of "${card_kind}_2000" 1) <(column_of "${card_kind}_1" 1) |
        awk '{ print $1 - $2, ($1 - $2) / $1 }' >"$work/wait_$card_kind.times"
    printf "fixed waits of the 2 ms tick, %s card: %.2f s per country, %.0f %% of the run\n" \
        "$card_kind" "$(median_of "wait_$card_kind" 1 | awk -v n="$countries" '{ print $1 / n }')" \
        "$(median_of "wait_$card_kind" 2 | awk '{ print $1 * 100 }')"
done
# With a short tick the space monitor reports progress every millisecond or
# so, and mapupg keeps every report: the 2 ms run shows the plugin's own need.
printf "peak memory of mapupg: %d kB with %s bytes (%d kB with the 2 ms tick), %d kB with a quarter of them\n" \
    "$(peak_of empty_1)" "$bytes" "$(peak_of empty_2000)" "$(peak_of small_1)"
echo "the times of each round are in $work/*.times (wall s, user+sys s, peak kB)"
