#!/usr/bin/env bash
# The demo: the plug-in takes a payment, a return and a cancellation from a
# local emulator of the payment service over HTTPS, driven by yk-host exactly
# as the point-of-sale host drives it. Nothing outside this machine is reached
# and nothing is left running.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

"$root/scripts/setup.sh"
echo "== building the plug-in, the host tool and the emulator"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target yandexkassa yk-host yk-emulator >/dev/null

plugin=$root/build/yandexkassa/libyandexkassa.so
host=$root/build/tools/hosttool/yk-host
emulator=$root/build/tools/emulator/yk-emulator
# shellcheck source=emulator.sh
. "$root/scripts/emulator.sh"

work=$(mktemp -d)
emulator_pid=
cleanup() {
    stop_emulator "$emulator_pid"
    rm -rf "$work"
}
trap cleanup EXIT

echo "== a throw-away certificate authority and a certificate for 127.0.0.1"
make_test_authority "$work" "Demo test authority"

echo "== starting the emulator of the payment service over HTTPS"
start_emulator "$emulator" "$work/emulator.out" --cert "$work/server.pem" --key "$work/server.key" \
    --shop-id demo-shop --secret-key demo-secret --journal "$work/journal.jsonl"
api=$emulator_api
echo "   $api"

settings() { # shop-id password
    cat <<INI
[Main]
host=$api
shopId=$1
password=$2
currency=RUB
timeout=10
connectionTimeout=10
transactionTime=30
operationDelay=500
INI
}
settings demo-shop demo-secret >"$work/yandexkassa.conf"
settings demo-shop wrong-secret >"$work/wrong.conf"

# Tells the emulator how to answer the next operation.
scenario() {
    echo
    echo "(the emulator will answer the next operation with the scenario '$1')"
    curl -sS --cacert "$work/ca.pem" -X POST --data "$1" "$api/emulator/scenario" >/dev/null
}

seen=0
step() { # title, then the yk-host arguments
    local title=$1
    shift
    echo
    echo "== $title"
    echo "\$ yk-host $*"
    set +e
    "$host" --ca-file "$work/ca.pem" "$plugin" "$@" 2>"$work/log.txt" | tee "$work/answer.txt"
    set -e
    echo "-- log of the plug-in"
    sed 's/^/   /' "$work/log.txt"
    echo "-- what crossed the wire"
    tail -n +"$((seen + 1))" "$work/journal.jsonl" | grep -v '"path":"/api/v3/emulator/' | wire
    seen=$(wc -l <"$work/journal.jsonl")
}
rrn() { sed -n 's/^ *rrn: *//p' "$work/answer.txt" | head -n 1; }

# One journal line as a person reads it: time, method, path, key, body.
wire() {
    sed -E -e 's/^.*"body":"(([^"\\]|\\.)*)".*"headers":\{.*"Idempotence-Key":"([^"]*)".*"method":"([A-Z]+)","path":"([^"]*)","time":"[^T]*T([^"]*)".*$/   \6 \4 \5  Idempotence-Key: \3\n       \1/' \
        -e 's/^.*"body":"(([^"\\]|\\.)*)".*"method":"([A-Z]+)","path":"([^"]*)","time":"[^T]*T([^"]*)".*$/   \5 \3 \4\n       \1/' \
        -e 's/\\"/"/g' -e 's/\n       $//'
}

export YANDEXKASSA_SETTINGS_FILE=$work/yandexkassa.conf

scenario 'pending=3;retry_after=700'
step "a sale of 123.45 RUB that stays pending for three polls, then succeeds" \
    pay 12345 134567890123456789 order=A-1001
payment=$(rrn)

step "a return of 50.00 RUB of that sale" refund 5000 "$payment"

step "a sale of 25.00 RUB, then its cancellation" pay 2500 134567890123450000
second=$(rrn)
step "the cancellation" cancel "$second" 2500

export YANDEXKASSA_SETTINGS_FILE=$work/wrong.conf
step "a sale refused: the shop's secret key is wrong" pay 1000 134567890123459999

echo
echo "== done; the emulator is stopped"
