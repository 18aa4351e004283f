# shellcheck shell=bash
# Shared by the upgrade benchmarks (sourced, after ../bench_lib.sh): the
# build they use and the media they run on.

# prepare_build <dir>: a Release build there (a missing one configured, the
# inflate back end from $BENCH_INFLATE, empty: the default) with what the
# benchmarks run built; $build becomes its absolute path. Sets $plugin,
# $mapupg, $mkmedium, $limit_zlib, $limit_isal and $backend.
prepare_build() {
    build=$(realpath -m "$1")
    release_build "$build" -DUNIT_INFLATE="${BENCH_INFLATE:-}"
    local targets=(mapupg upgplugin mapupg-mkmedium untgz_inflate_limit)
    has_target "$build" untgz_inflate_limit_isal && targets+=(untgz_inflate_limit_isal)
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

# medium_for <countries> <bytes>: the folder holding "medium" (with the
# module of the build) and "older" (a card of older data) of that many
# countries and bytes, built once and kept under $bench_work/media.
medium_for() {
    local folder=$bench_work/media/medium-${1}x$2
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

# media_by_count <bytes per country> <counts...>: media[<count>] is the
# folder of medium_for that many countries (the caller declares media -A).
media_by_count() {
    local bytes=$1 count
    shift
    for count in "$@"; do
        media[$count]=$(medium_for "$count" $((bytes * count)))
    done
}
