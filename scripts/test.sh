#!/usr/bin/env bash
# Installs what is missing, fuzzes the extractor for a minute (clang,
# libFuzzer), makes the optimised build and runs the main job, then builds the
# whole project with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test: the test results come last. The extractor's tests and fuzz
# target run a second time with zlib as the inflate back end (the main builds
# use ISA-L), built apart and kept small.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
scripts/fuzz.sh "${FUZZ_BUILD_DIR:-build-fuzz}" "${FUZZ_SECONDS:-60}"
UNIT_INFLATE=zlib scripts/fuzz.sh "${FUZZ_ZLIB_BUILD_DIR:-build-fuzz-zlib}" "${FUZZ_ZLIB_SECONDS:-20}"
# The optimised build and the main job, as scripts/run.sh makes them.
scripts/run.sh

build=${BUILD_DIR:-build-asan}
cmake -S . -B "$build" -G Ninja -DUNIT_SANITIZE=address -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j2

zlib_build=${ZLIB_BUILD_DIR:-build-asan-zlib}
cmake -S . -B "$zlib_build" -G Ninja -DUNIT_SANITIZE=address -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DUNIT_INFLATE=zlib -DUNIT_BENCH=OFF
cmake --build "$zlib_build" -j2 --target untgz_tests
(cd "$zlib_build" && ctest --output-on-failure -j2 -R '^untgz_tests[.]' --no-tests=error)

(cd "$build" && ctest --output-on-failure -j2)
