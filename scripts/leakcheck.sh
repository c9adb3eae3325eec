#!/usr/bin/env bash
# The leak check of the real thing: yk-host loads the plug-in and runs a sale, a pending sale, a
# refund, a time-out and a refused connection against the emulator over HTTPS, each under
# valgrind's memcheck. A block that is definitely or indirectly lost fails the case; the
# suppressions in scripts/valgrind.supp name only one-time allocations of Qt, OpenSSL and glibc.
# Prints one verdict line per case and exits 1 when any case leaks or answers unexpectedly.
#
#   scripts/leakcheck.sh            build into build-leak (RelWithDebInfo) and check
#   LEAK_BUILD_DIR=dir scripts/leakcheck.sh   another build directory
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

"$root/scripts/setup.sh" leaks
build=${LEAK_BUILD_DIR:-$root/build-leak}
echo "== building the plug-in, yk-host and the emulator into $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target yandexkassa yk-host yk-emulator >/dev/null

plugin=$build/yandexkassa/libyandexkassa.so
host=$build/tools/hosttool/yk-host
emulator=$build/tools/emulator/yk-emulator
suppressions=$root/scripts/valgrind.supp
# shellcheck source=emulator.sh
. "$root/scripts/emulator.sh"

work=$(mktemp -d)
emulator_pid=
cleanup() {
    stop_emulator "$emulator_pid"
    if [ -n "${LEAK_KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

echo "== a throw-away certificate authority and a certificate for 127.0.0.1"
make_test_authority "$work" "Leak check test authority"

echo "== starting the emulator over HTTPS"
start_emulator "$emulator" "$work/emulator.out" --cert "$work/server.pem" --key "$work/server.key" \
    --shop-id leak-shop --secret-key leak-secret
api=$emulator_api
echo "   $api"

# A port on which nothing listens: one the kernel gave a second emulator, which is then stopped.
main_pid=$emulator_pid
start_emulator "$emulator" "$work/closed.out"
stop_emulator "$emulator_pid"
emulator_pid=$main_pid
refused_api=https://${emulator_api#http://}

settings() { # file host timeout
    cat >"$1" <<INI
[Main]
host=$2
shopId=leak-shop
password=leak-secret
currency=RUB
timeout=$3
connectionTimeout=2
transactionTime=20
operationDelay=200
INI
}
settings "$work/service.conf" "$api" 10
settings "$work/timeout.conf" "$api" 2
settings "$work/refused.conf" "$refused_api" 10

failed=0
# One case: name, expected exit code of yk-host (0 success, 2 failure answer), settings file,
# then the yk-host command. Exit code 3 is valgrind's: an error or a counted leak.
check() {
    local name=$1 expected=$2 conf=$3
    shift 3
    local log=$work/valgrind-${name// /-}.txt
    set +e
    YANDEXKASSA_SETTINGS_FILE=$conf valgrind --leak-check=full \
        --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
        --error-exitcode=3 --suppressions="$suppressions" --num-callers=40 --log-file="$log" \
        "$host" --ca-file "$work/ca.pem" "$plugin" "$@" >"$work/answer.txt" 2>"$work/stderr.txt"
    local rc=$?
    set -e
    local definite indirect
    definite=$(sed -n 's/.*definitely lost: \([0-9,]*\) bytes.*/\1/p' "$log" | tail -n 1)
    indirect=$(sed -n 's/.*indirectly lost: \([0-9,]*\) bytes.*/\1/p' "$log" | tail -n 1)
    local detail="definitely lost ${definite:-0} B, indirectly lost ${indirect:-0} B"
    if [ "$rc" -eq "$expected" ]; then
        printf 'ok    %-18s exit %d, %s\n' "$name" "$rc" "$detail"
    elif [ "$rc" -eq 3 ]; then
        printf 'LEAK  %-18s %s\n' "$name" "$detail"
        sed 's/^/      /' "$log"
        failed=1
    else
        printf 'FAIL  %-18s exit %d, expected %d\n' "$name" "$rc" "$expected"
        sed 's/^/      /' "$work/answer.txt" "$work/stderr.txt" "$log"
        failed=1
    fi
}

rrn() { sed -n 's/^ *rrn: *//p' "$work/answer.txt" | head -n 1; }

echo "== memcheck, one run of yk-host per case"
check "sale" 0 "$work/service.conf" pay 12345 "emu:final=succeeded;code=902418736450918273"
payment=$(rrn)
check "pending sale" 0 "$work/service.conf" pay 5000 "emu:pending=2;retry_after=300"
if [ -n "$payment" ]; then
    check "refund" 0 "$work/service.conf" refund 2500 "$payment"
else
    echo "FAIL  refund             the sale gave no payment identifier to refund"
    failed=1
fi
check "time-out" 2 "$work/timeout.conf" pay 100 "emu:stall=8"
check "refused connection" 2 "$work/refused.conf" pay 100 "emu:final=succeeded"

if [ "$failed" -ne 0 ]; then
    echo "== leak check FAILED"
    exit 1
fi
echo "== leak check passed"
