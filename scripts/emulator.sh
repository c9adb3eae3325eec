# Shell functions the demo and the leak check share: a throw-away certificate
# authority, and the emulator started in the background. Source it.

# make_test_authority <dir> <name>: <dir>/ca.pem, and <dir>/server.pem with
# <dir>/server.key for 127.0.0.1 signed by it; valid for one day.
make_test_authority() {
    local dir=$1 name=$2
    openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=$name" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
        -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n' >"$dir/ext.cnf"
    openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
        -CAcreateserial -days 1 -extfile "$dir/ext.cnf" -out "$dir/server.pem" 2>/dev/null
}

# start_emulator <yk-emulator> <output file> [its options...]: starts it in the
# background and waits until it listens; sets emulator_pid and emulator_api.
start_emulator() {
    local program=$1 out=$2
    shift 2
    "$program" --port 0 "$@" >"$out" 2>"$out.err" &
    emulator_pid=$!
    emulator_api=
    for _ in $(seq 100); do
        emulator_api=$(sed -n 's/^listening on //p' "$out")
        [ -n "$emulator_api" ] && return 0
        sleep 0.1
    done
    echo "the emulator did not start:" >&2
    cat "$out.err" >&2
    return 1
}

# stop_emulator <pid>: ends it and waits for it.
stop_emulator() {
    [ -n "${1:-}" ] || return 0
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
