#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given time,
# starting from the seed corpus in fuzz/corpus/<target> (new inputs it finds
# go to build-fuzz/corpus/<target>, the seeds stay as they are).
#
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(readdata answer polling settings)

"$root/scripts/setup.sh" fuzz
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYK_BUILD_FUZZ=ON \
    -DYK_BUILD_TESTS=OFF -DYK_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null

# The targets run side by side, one process each, so the whole run takes
# about the given time.
run() {
    local t=$1
    mkdir -p "build-fuzz/corpus/$t"
    ASAN_OPTIONS=fast_unwind_on_malloc=0 LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp" \
        QT_QPA_PLATFORM=offscreen "build-fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" \
        -print_final_stats=1 -rss_limit_mb=4096 -artifact_prefix="build-fuzz/fuzz_$t-" \
        "build-fuzz/corpus/$t" "fuzz/corpus/$t" 2>"build-fuzz/fuzz_$t.log"
}
echo "== running ${targets[*]} for ${seconds}s each, side by side"
pids=()
for t in "${targets[@]}"; do
    run "$t" &
    pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if wait "${pids[$i]}"; then verdict=passed; else verdict="FAILED (see build-fuzz/fuzz_$t.log)"; status=1; fi
    echo "== fuzz_$t: $verdict"
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb|new_units_added)|^#[0-9]+.*DONE' \
        "build-fuzz/fuzz_$t.log" | sed 's/^/   /'
    echo "   corpus: $(ls "build-fuzz/corpus/$t" | wc -l) inputs kept, $(ls "fuzz/corpus/$t" | wc -l) seeds"
done
exit $status
