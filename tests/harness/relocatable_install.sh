#!/bin/sh
# An install prefix moved elsewhere still runs: every installed program and
# library finds the unit's libraries relative to itself, never in the build.
#   relocatable_install.sh BUILD_DIR
set -eu
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/relocatable_XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/installed" >/dev/null
mv "$work/installed" "$work/moved"
prefix=$work/moved

for file in "$prefix"/bin/* "$prefix"/lib/mapupg/*; do
    runpath=$(readelf -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
    for entry in $(echo "$runpath" | tr ':' ' '); do
        case $entry in
            '$ORIGIN'*) ;;
            *) echo "$file: run path $runpath leaves the prefix"; exit 1 ;;
        esac
    done
    if ldd "$file" | grep 'libunit_' | grep -v "=> $prefix/"; then
        echo "$file: a unit library resolved outside $prefix"
        exit 1
    fi
done

"$prefix/bin/mapupg" --help >/dev/null
"$prefix/bin/mapupg" demo --keep "$work/demo" --tick-us 1 >"$work/demo.txt" || {
    cat "$work/demo.txt"
    exit 1
}
# The demo put the installed module on its medium.
cmp "$prefix/lib/mapupg/MapUpgPlugin.so" "$work/demo/medium/UpgPlugin.out"
echo "relocated install runs from $prefix"
