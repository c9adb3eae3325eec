#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, when they are missing.
# As root it runs apt-get; otherwise it prints the exact command and stops.
#
#   scripts/setup.sh            what building, testing and the demo need
#   scripts/setup.sh leaks      ... and valgrind, for scripts/leakcheck.sh
#   scripts/setup.sh fuzz       ... and clang with its runtime, for scripts/fuzz.sh
#   scripts/setup.sh bench      ... and libcurl, for scripts/bench.sh
set -euo pipefail

packages=(cmake g++ make pkg-config qtbase5-dev qtbase5-dev-tools libqt5network5 libqt5test5
          openssl ca-certificates curl libcurl4-openssl-dev)
for extra in "$@"; do
    case "$extra" in
    leaks) packages+=(valgrind) ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    bench) packages+=(libcurl4-openssl-dev) ;;
    package) packages+=(dpkg-dev file) ;;
    *) echo "setup.sh: unknown extra '$extra'" >&2; exit 64 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
