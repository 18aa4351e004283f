#!/bin/bash
# The whole upgrade as the medium grows: media of 10, 20 and 40 countries of
# the same size each (a tenth of a GB uncompressed by default, so 1, 2 and 4 GB), each
# upgraded onto an empty card with the short tick (--tick-us 1, so that the
# plugin's fixed waits do not hide its work), interleaved over R rounds. The
# media are built once and kept under the work folder's "media" (default
# /tmp/bench/media); the first round verifies every card (not timed).
#
# Prints medians of wall and user+sys CPU time, the largest peak resident
# memory, the wall and CPU seconds per GB uncompressed, and the paired
# growth from 10 to 40 countries against linear growth (4.0): time per GB and
# peak memory stay flat when the plugin streams.
#
#   bench/upgrade/bench_scale.sh [--country-size BYTES] [--rounds R] [--build DIR]
#                                [--work DIR] [--cpus LIST]
set -euo pipefail
source "$(dirname "$0")/../bench_lib.sh"
source "$(dirname "$0")/upgrade_lib.sh"

country_size=$(((1 << 30) / 10)) # 1, 2 and 4 GB in all
rounds=3
build=$bench_repo/build-bench
parse_options "country-size rounds build" "$@"
bytes=$(parse_size "$country_size")
counts="10 20 40"

prepare_build "$build"
declare -A media
media_by_count "$bytes" $counts
work_folder "scale-$backend"
card=$work/card

for ((round = 1; round <= rounds; round++)); do
    for count in $counts; do
        clear_folder "$card"
        timed "run_$count" "$mapupg" run --medium "${media[$count]}/medium" --card "$card" \
            --unit "$work/unit" --plugin "$plugin" --tick-us 1 --no-verify --json
        if [ "$round" -eq 1 ] &&
            ! "$mapupg" verify --medium "${media[$count]}/medium" --card "$card" >"$work/verify.out"; then
            echo "$count countries: the card does not verify" >&2
            cat "$work/verify.out" >&2
            exit 1
        fi
    done
    echo "round $round/$rounds done"
done
rm -rf "$card" "$work/unit"

printf "\n%-22s %9s %9s %9s %9s %9s %9s   (%s back end; medians of %d rounds)\n" "" "GB" \
    "wall s" "cpu s" "wall s/GB" "cpu s/GB" "peak kB" "$backend" "$rounds"
for count in $counts; do
    gb=$(awk -v b="$bytes" -v n="$count" 'BEGIN { print b * n / 2^30 }')
    wall=$(median_of "run_$count" 1)
    cpu=$(median_of "run_$count" 2)
    printf "%-22s %9.2f %9.2f %9.2f %9.2f %9.2f %9d\n" "run, $count countries" "$gb" "$wall" \
        "$cpu" "$(awk -v t="$wall" -v g="$gb" 'BEGIN { print t / g }')" \
        "$(awk -v t="$cpu" -v g="$gb" 'BEGIN { print t / g }')" "$(peak_of "run_$count")"
done
printf "\n%-46s %6s %6s   (linear: 4.00)\n" "growth from 10 to 40 countries" wall cpu
print_pair run_40 run_10 "run, 40 / 10 countries"
printf "peak memory, 40 / 10 countries: %.2f\n" \
    "$(awk -v a="$(peak_of run_40)" -v b="$(peak_of run_10)" 'BEGIN { print a / b }')"
echo "the times of each round are in $work/*.times (wall s, user+sys s, peak kB)"
