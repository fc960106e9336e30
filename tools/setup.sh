#!/usr/bin/env bash
# Installs the Debian packages that are missing (as root, with apt-get; as
# any other user it prints the one line to run as root and exits with 2,
# having done nothing) and
# builds the project.  Run through sudo, it leaves the build folder to the
# user who ran sudo (tools/hand-back.sh).
#   tools/setup.sh [--main] [BUILD_DIR [cmake options...]]
# --main: only what building and running the module needs
# (tools/packages.d/main.txt), and a new build folder leaves out the tests;
# otherwise every list in tools/packages.d/ and the tests too.  Progress
# goes to stdout, in a line or two; failures to stderr.  KALVERN_JOBS:
# parallel build jobs.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
main=no
if [ "${1:-}" = --main ]; then
    main=yes
    shift
fi
build=${1:-$root/build}
shift || true

if [ $main = yes ]; then
    lists=("$root/tools/packages.d/main.txt")
    # a new build folder without the tests; one the tests configured keeps them
    tests=()
    [ -f "$build/CMakeCache.txt" ] || tests=(-DKALVERN_BUILD_TESTS=OFF)
else
    lists=("$root"/tools/packages.d/*.txt)
    tests=(-DKALVERN_BUILD_TESTS=ON)
fi
# one package a line; # starts a comment
mapfile -t packages < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "${lists[@]}" |
    tr -d ' \t' | sort -u)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
        missing+=("$p")
done

log=$(mktemp)
# through sudo, the build folder stays the invoking user's, whatever happens
trap 'rm -f "$log"; bash "$root/tools/hand-back.sh" "$build"' EXIT
run_quietly() { # run_quietly COMMAND...: its output only if it fails
    if ! "$@" > "$log" 2>&1; then
        echo "setup: $1 failed:" >&2
        tail -40 "$log" >&2
        exit 1
    fi
}

if [ ${#missing[@]} -gt 0 ]; then
    count="${#missing[@]} packages"
    [ ${#missing[@]} -eq 1 ] && count="1 package"
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo > /dev/null; then
            line="sudo apt-get update && sudo apt-get install -y ${missing[*]}"
        else
            line="as root: apt-get update && apt-get install -y ${missing[*]}"
        fi
        echo "setup: $count missing; run this, then again:" >&2
        echo "  $line" >&2
        exit 2
    fi
    echo "setup: installing $count…"
    export DEBIAN_FRONTEND=noninteractive
    # other jobs on the machine may hold the package manager's lock a while
    apt=(apt-get -o DPkg::Lock::Timeout=600 -q)
    run_quietly "${apt[@]}" update
    run_quietly "${apt[@]}" install -y --no-install-recommends \
        "${missing[@]}"
fi

echo "setup: building ${build#"$PWD"/}…"
run_quietly cmake -S "$root" -B "$build" ${tests[@]+"${tests[@]}"} "$@"
run_quietly cmake --build "$build" -j "${KALVERN_JOBS:-$(nproc)}"
