#!/usr/bin/env bash
# Installs what the project needs when it is missing (as root, with
# apt-get; otherwise prints the one line to run) and builds it.
#   tools/setup.sh [BUILD_DIR [cmake options...]]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true

# Debian packages, one per line, in tools/packages.d/*.txt (# comments).
mapfile -t packages < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' \
    "$root"/tools/packages.d/*.txt | tr -d ' \t' | sort -u)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
        missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        echo "setup: installing ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    else
        echo "setup: missing packages; run:"
        echo "  sudo apt-get install ${missing[*]}"
        exit 1
    fi
fi

cmake -S "$root" -B "$build" "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
