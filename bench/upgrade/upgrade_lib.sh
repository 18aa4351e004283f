# Shared by the upgrade benchmarks (sourced): the build they use, timing of
# one command, medians and paired ratios over the rounds.
#
# The caller sets $work (a folder for the times) before calling timed.

bench_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# parse_options "<names>" <arguments...>: "--name VALUE" sets the variable
# name, for the names allowed; --help prints the script's opening comment.
parse_options() {
    local allowed=" $1 " name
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
        printf -v "$name" '%s' "$2"
        shift 2
    done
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

# prepare_build <dir>: configures a missing build as Release (inflate back end
# from $BENCH_INFLATE, empty: the default), refuses any other build type, and
# builds what the benchmarks run. Sets $plugin, $mapupg, $mkmedium and $backend.
prepare_build() {
    local build=$1 type
    if [ ! -f "$build/CMakeCache.txt" ]; then
        echo "configuring a Release build in $build"
        cmake -S "$bench_repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUNIT_SANITIZE= \
            -DUNIT_INFLATE="${BENCH_INFLATE:-}" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
            -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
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
    local targets=(mapupg upgplugin mapupg-mkmedium untgz_inflate_limit)
    # grep reads to the end: with pipefail, an early exit would fail the pipe.
    ninja -C "$build" -t targets all | grep '^untgz_inflate_limit_isal:' >/dev/null &&
        targets+=(untgz_inflate_limit_isal)
    ninja -C "$build" -j2 "${targets[@]}" >/dev/null
    plugin=$build/MapUpgPlugin.so
    mapupg=$build/tools/mapupg/mapupg
    mkmedium=$build/tools/mkmedium/mapupg-mkmedium
    limit_zlib=$build/bench/untgz/untgz_inflate_limit
    limit_isal=$build/bench/untgz/untgz_inflate_limit_isal
    [ -x "$limit_isal" ] || limit_isal=
    # The module's own links tell the back end, whatever the cache says: its
    # direct ones only, as the host library links ISA-L for its checksums.
    if readelf -d "$plugin" | grep 'NEEDED.*libisal\.so' >/dev/null; then
        backend=isal
    else
        backend=zlib
    fi
    echo "build $build: Release, extractor inflate back end: $backend"
}

# timed <name> <command...>: runs the command (output to $work/<name>.out),
# appends "<wall s> <user+sys s> <peak kB>" to $work/<name>.times; stops the
# benchmark when the command fails.
timed() {
    local name=$1 start end user sys rss
    shift
    start=$(date +%s%N)
    if ! /usr/bin/time -f "%U %S %M" -o "$work/usage" "$@" >"$work/$name.out" 2>&1; then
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

# medium_for <countries> <bytes>: the folder holding "medium" (with the
# module of the build) and "older" (a card of older data) of that many
# countries and bytes, built once and kept under $bench_cache.
medium_for() {
    local folder=$bench_cache/medium-${1}x$2
    if [ ! -f "$folder/built" ]; then
        rm -rf "$folder"
        echo "building a medium of $1 countries, $2 bytes, in $folder" >&2
        "$mkmedium" --quiet --write-synthetic "$folder/source" --countries "$1" --size "$2" \
            --output "$folder/medium" --plugin "$plugin" --older-card "$folder/older" >/dev/null ||
            exit 1 # from the command substitution, where set -e does not reach
        rm -rf "$folder/source"
        touch "$folder/built"
    fi
    echo "$folder"
}

bench_cache=${BENCH_WORK:-${TMPDIR:-/tmp}/bench_upgrade}
