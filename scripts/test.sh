#!/usr/bin/env bash
# The whole test suite, as CI runs it: installs what is missing, builds with
# warnings as errors and runs every test; then builds again with
# AddressSanitizer and UndefinedBehaviorSanitizer (leaks included) and runs
# every test once more.
#
#   scripts/test.sh             both builds
#   YK_SKIP_SANITIZERS=1 scripts/test.sh   the normal build only
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc)

"$root/scripts/setup.sh"

echo "== build (warnings as errors)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYK_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build -j"$jobs"
echo "== tests"
ctest --test-dir build --output-on-failure -j"$jobs"

if [ "${YK_SKIP_SANITIZERS:-0}" != 1 ]; then
    echo "== build (AddressSanitizer, UndefinedBehaviorSanitizer)"
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DYK_WARNINGS_AS_ERRORS=ON \
        -DYK_SANITIZE=ON -DYK_BUILD_BENCH=OFF >/dev/null
    cmake --build build-sanitize -j"$jobs"
    echo "== tests under the sanitizers"
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
    ctest --test-dir build-sanitize --output-on-failure -j"$jobs"
fi
