#!/usr/bin/env bash
# The benchmarks: installs what is missing, builds them (build-bench,
# RelWithDebInfo) and runs every one, printing its figures. Nothing is
# asserted; the targets are printed next to the figures. Takes two to three
# minutes.
#
#   scripts/bench.sh            build and run all
#   scripts/bench.sh payment    only the named ones (payment, pacing,
#                               pending_cpu, soak)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build="$root/build-bench"
benches=(payment pacing pending_cpu soak)
[ $# -gt 0 ] && benches=("$@")

"$root/scripts/setup.sh" bench

echo "== build ($build, RelWithDebInfo)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYK_WARNINGS_AS_ERRORS=ON \
    -DYK_BUILD_BENCH=ON >/dev/null
targets=()
for b in "${benches[@]}"; do targets+=("bench_$b"); done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null

echo "== machine"
echo "  $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')," \
     "$(awk '/MemTotal/ {printf "%.0f GB", $2 / 1048576}' /proc/meminfo) RAM," \
     "Linux $(uname -r)"
echo "  Qt $(dpkg-query -W -f='${Version}' libqt5core5a 2>/dev/null)," \
     "OpenSSL $(openssl version | cut -d' ' -f2)," \
     "libcurl $(dpkg-query -W -f='${Version}' libcurl4 2>/dev/null)," \
     "$(. /etc/os-release && echo "$PRETTY_NAME")"
echo "  $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git rev-parse --short HEAD 2>/dev/null || echo '?')"

start=$(date +%s)
for b in "${benches[@]}"; do
    echo
    "$build/bench/bench_$b"
    if [ "$b" = soak ]; then
        # Once more without glibc's per-thread caches, which fill slowly as a
        # new network thread serves every exchange: what remains is the
        # program's own memory.
        echo
        echo "(soak again with GLIBC_TUNABLES=glibc.malloc.tcache_count=0)"
        GLIBC_TUNABLES=glibc.malloc.tcache_count=0 "$build/bench/bench_$b"
    fi
done
echo
echo "== done in $(($(date +%s) - start)) s"
