#!/usr/bin/env bash
# Installs what is missing, fuzzes each libFuzzer target for half a minute
# (clang), makes the optimised build and runs the main job, then builds the
# whole project twice more and runs every test in each: with ThreadSanitizer,
# then with AddressSanitizer and UndefinedBehaviorSanitizer. A failing stage
# stops the script, so the closing lines are always the results of the last
# test run made.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
scripts/fuzz.sh "${FUZZ_BUILD_DIR:-build-fuzz}" "${FUZZ_SECONDS:-30}"
# The optimised build and the main job, as scripts/run.sh makes them.
scripts/run.sh

sanitized_tests() {  # sanitizer build-dir
    cmake -S . -B "$2" -G Ninja -DUNIT_SANITIZE="$1" -DUNIT_BENCH=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$2" -j2
    (cd "$2" && ctest --output-on-failure -j2)
}

# TSan waits a second at every exit for late reports; the tests join their
# threads before they end, and 448 such waits would be most of the run.
(
    export TSAN_OPTIONS=${TSAN_OPTIONS:-atexit_sleep_ms=50}
    sanitized_tests thread "${TSAN_BUILD_DIR:-build-tsan}"
)
sanitized_tests address "${BUILD_DIR:-build-asan}"
