#!/bin/bash
# Steps 1 and 2 alone as the number of countries grows. Builds once (kept
# under the work folder's "media", default /tmp/bench/media) media of 10, 20 and 40 small
# countries (SIZE bytes each, default 1M), then times, interleaved over R
# rounds, with --tick-us 1:
#
#   list   mapupg list: step 1 (compatibility, the countries offered)
#   check  mapupg check: steps 1 and 2 (the medium's integrity)
#
# Prints medians of wall and user+sys CPU time, and the growth from 10 to 40
# countries of each against linear growth (4.0). Step 2 alone is check - list.
#
#   bench/upgrade/bench_steps.sh [--size BYTES-PER-COUNTRY|1M] [--rounds R] [--build DIR]
#                                [--work DIR] [--cpus LIST]
set -euo pipefail
source "$(dirname "$0")/../bench_lib.sh"
source "$(dirname "$0")/upgrade_lib.sh"

size=1M
rounds=5
build=$bench_repo/build-bench
parse_options "size rounds build" "$@"
bytes=$(parse_size "$size")
counts="10 20 40"

prepare_build "$build"
declare -A media
media_by_count "$bytes" $counts
work_folder "steps-$backend"

for ((round = 1; round <= rounds; round++)); do
    for count in $counts; do
        for command in list check; do
            clear_folder "$work/card"
            timed "${command}_$count" "$mapupg" "$command" --medium "${media[$count]}/medium" \
                --card "$work/card" --unit "$work/unit" --plugin "$plugin" --tick-us 1 --json
        done
    done
    echo "round $round/$rounds done"
done

for count in $counts; do
    paste -d' ' "$work/check_$count.times" "$work/list_$count.times" |
        awk '{ printf "%.4f %.2f 0\n", $1 - $4, $2 - $5 }' >"$work/step2_$count.times"
done

printf "\n%-34s %9s %9s %9s   (%s back end; medians of %d rounds; %s bytes a country)\n" "" \
    "wall s" "cpu s" "peak kB" "$backend" "$rounds" "$bytes"
for count in $counts; do
    print_row "list_$count" "list (step 1), $count countries"
    print_row "check_$count" "check (steps 1, 2), $count countries"
    print_row "step2_$count" "step 2 alone (check - list)"
done
printf "\n%-46s %6s %6s   (linear: 4.00)\n" "growth from 10 to 40 countries" wall cpu
print_pair list_40 list_10 "list, 40 / 10 countries"
print_pair check_40 check_10 "check, 40 / 10 countries"
print_pair step2_40 step2_10 "step 2 alone, 40 / 10 countries"
echo "the times of each round are in $work/*.times (wall s, user+sys s, peak kB)"
