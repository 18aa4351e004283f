#!/usr/bin/env bash
# Installs what is missing, fuzzes each libFuzzer target for half a minute
# (clang), makes the optimised build and runs the main job, checks the
# plugin's conventions (scripts/tidy.sh), then builds the
# whole project twice more and runs every test in each: with ThreadSanitizer,
# then with AddressSanitizer and UndefinedBehaviorSanitizer. The extractor's
# tests and fuzz target run a second time with zlib as the inflate back end
# (the main builds use ISA-L), built apart and kept small. A failing stage
# stops the script, so the closing lines are always the results of the last
# test run made: every test of the ASan+UBSan build when all went well.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
scripts/fuzz.sh "${FUZZ_BUILD_DIR:-build-fuzz}" "${FUZZ_SECONDS:-30}"
FUZZ_TARGETS=untgz_fuzz UNIT_INFLATE=zlib \
    scripts/fuzz.sh "${FUZZ_ZLIB_BUILD_DIR:-build-fuzz-zlib}" "${FUZZ_ZLIB_SECONDS:-20}"
# The optimised build and the main job, as scripts/run.sh makes them.
scripts/run.sh
# The plugin's conventions on that build's compile commands (about a minute).
scripts/tidy.sh build

# TSan waits a second at every exit for late reports; the tests join their
# threads before they end, and 448 such waits would be most of the run.
tsan_build=${TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$tsan_build" -G Ninja -DUNIT_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DUNIT_BENCH=OFF
cmake --build "$tsan_build" -j2
(cd "$tsan_build" && TSAN_OPTIONS=${TSAN_OPTIONS:-atexit_sleep_ms=50} ctest --output-on-failure -j2)

build=${BUILD_DIR:-build-asan}
cmake -S . -B "$build" -G Ninja -DUNIT_SANITIZE=address -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DUNIT_BENCH=OFF
cmake --build "$build" -j2

zlib_build=${ZLIB_BUILD_DIR:-build-asan-zlib}
cmake -S . -B "$zlib_build" -G Ninja -DUNIT_SANITIZE=address -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DUNIT_INFLATE=zlib -DUNIT_BENCH=OFF
cmake --build "$zlib_build" -j2 --target untgz_tests
(cd "$zlib_build" && ctest --output-on-failure -j2 -R '^untgz_tests[.]' --no-tests=error)

(cd "$build" && ctest --output-on-failure -j2)
