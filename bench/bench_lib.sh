# shellcheck shell=bash
# Shared by every benchmark script (sourced): the option parser, the one
# timer, medians and paired ratios over the rounds, and the work folder.
#
# Times are kept one line a run in $work/<name>.times: "<wall s> <user+sys s>
# <peak kB>"; work_folder sets $work, a folder under $bench_work, before the
# first timed.

bench_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The one work folder: every benchmark keeps its inputs and times under it
# (--work DIR, or $BENCH_WORK).
bench_work=${BENCH_WORK:-${TMPDIR:-/tmp}/bench}
# Processors every timed command is pinned to, a taskset -c list (--cpus
# LIST, or $BENCH_CPUS); empty for none.
cpus=${BENCH_CPUS:-}
bench_pin=()

# parse_options "<names>" <arguments...>: "--some-name VALUE" sets the
# variable some_name, for the names allowed (written with dashes); --help
# prints the script's opening comment. --work and --cpus are always allowed.
parse_options() {
    local allowed=" $1 work cpus " name variable
    shift
    while [ $# -gt 0 ]; do
        if [ "$1" = --help ] || [ "$1" = -h ]; then
            sed -n '2,/^set -eu/p' "$0" | sed '$d; s/^# \{0,1\}//'
            exit 0
        fi
        name=${1#--}
        if [ "$name" = "$1" ] || [[ $allowed != *" $name "* ]] || [ $# -lt 2 ]; then
            echo "unknown argument or missing value: $1 (see --help)" >&2
            exit 2
        fi
        variable=${name//-/_}
        [ "$variable" = work ] && variable=bench_work
        printf -v "$variable" '%s' "$2"
        shift 2
    done
    bench_work=$(realpath -m "$bench_work")
    [ -z "$cpus" ] || bench_pin=(taskset -c "$cpus")
}

# parse_size <text>: bytes of "1G", "300M", "64K" or a plain number (powers of 1024).
parse_size() {
    local text=$1 number unit
    number=${text%[KkMmGg]}
    unit=${text#"$number"}
    [[ $number =~ ^[0-9]+$ ]] || { echo "not a size: $text" >&2; return 1; }
    case $unit in
        K | k) echo $((number << 10)) ;;
        M | m) echo $((number << 20)) ;;
        G | g) echo $((number << 30)) ;;
        *) echo "$number" ;;
    esac
}

# work_folder <name>: $bench_work/<name>, emptied of earlier times; sets $work.
work_folder() {
    work=$bench_work/$1
    mkdir -p "$work"
    rm -f "$work"/*.times "$work"/*.out
}

# timed <name> <command...>: runs the command (pinned when asked; output to
# $work/<name>.out), appends "<wall s> <user+sys s> <peak kB>" to
# $work/<name>.times; stops the benchmark when the command fails.
timed() {
    local name=$1 start end user sys rss
    shift
    start=$(date +%s%N)
    if ! /usr/bin/time -f "%U %S %M" -o "$work/usage" "${bench_pin[@]}" "$@" >"$work/$name.out" 2>&1; then
        echo "$name failed: $*" >&2
        tail -20 "$work/$name.out" >&2
        exit 1
    fi
    end=$(date +%s%N)
    read -r user sys rss < <(tail -1 "$work/usage")
    awk -v w=$((end - start)) -v u="$user" -v s="$sys" -v r="$rss" \
        'BEGIN { printf "%.4f %.2f %d\n", w / 1e9, u + s, r }' >>"$work/$name.times"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print NR == 0 ? "nan" : (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_of() { cut -d' ' -f"$2" "$work/$1.times"; }
median_of() { column_of "$1" "$2" | median; }
peak_of() { column_of "$1" 3 | sort -n | tail -1; }
# ratio_of <a> <b> <column>: median over the rounds of a/b in the same round
# (rounds where b is 0, below the 10 ms of the CPU accounting, left out).
ratio_of() { paste -d' ' <(column_of "$1" "$3") <(column_of "$2" "$3") | awk '$2 > 0 { print $1 / $2 }' | median; }

# print_row <name> <label>: medians of wall and CPU time, the largest peak.
print_row() {
    printf "%-34s %9.3f %9.2f %9d\n" "$2" "$(median_of "$1" 1)" "$(median_of "$1" 2)" "$(peak_of "$1")"
}

# print_pair <a> <b> <label>: paired ratios of wall and CPU time.
print_pair() {
    printf "%-46s %6.2f %6.2f\n" "$3" "$(ratio_of "$1" "$2" 1)" "$(ratio_of "$1" "$2" 2)"
}

# clear_folder <dir>: an empty folder, its old contents gone and on disk.
clear_folder() {
    rm -rf "$1"
    mkdir -p "$1"
    sync -f "$(dirname "$1")"
}

# release_build <dir> <cmake options...>: configures a missing build as
# Release with the options, refuses any other build type or a sanitizer build.
release_build() {
    local build=$1 type
    shift
    if [ ! -f "$build/CMakeCache.txt" ]; then
        echo "configuring a Release build in $build"
        cmake -S "$bench_repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUNIT_SANITIZE= \
            -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache "$@" >/dev/null
    fi
    type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
    if [ "$type" != Release ]; then
        echo "$build is a '$type' build; benchmarks need a Release build (give another --build)" >&2
        exit 2
    fi
    if grep -q '^UNIT_SANITIZE:[A-Z]*=.' "$build/CMakeCache.txt"; then
        echo "$build is a sanitizer build; benchmarks need a plain Release build" >&2
        exit 2
    fi
}

# has_target <build> <target>: the build defines the target (ISA-L programs
# exist only when ISA-L was found).
has_target() {
    # grep reads to the end: with pipefail, an early exit would fail the pipe.
    ninja -C "$1" -t targets all | grep "^$2:" >/dev/null
}
