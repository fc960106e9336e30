#!/usr/bin/env bash
# Where `cmake --install` puts kalvern/ when no prefix is given: Pd's user
# folder for externals, ~/.local/lib/pd/extra; a given prefix is kept.
#   default_prefix.sh --source DIR
set -euo pipefail
[ "${1:-}" = --source ] && [ -n "${2:-}" ] ||
    { echo "usage: default_prefix.sh --source DIR" >&2; exit 2; }
source=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
configured_prefix() { # configured_prefix BUILD [cmake options...]
    local build=$1
    shift
    HOME="$work/home" cmake -S "$source" -B "$build" -DKALVERN_BUILD_TESTS=OFF \
        "$@" > "$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; exit 1; }
    sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt"
}

prefix=$(configured_prefix "$work/default")
[ "$prefix" = "$work/home/.local/lib/pd/extra" ] ||
    { echo "FAIL: the default prefix is $prefix"; exit 1; }
prefix=$(configured_prefix "$work/given" -DCMAKE_INSTALL_PREFIX=/opt/pd-externals)
[ "$prefix" = /opt/pd-externals ] ||
    { echo "FAIL: a given prefix became $prefix"; exit 1; }
echo "ok: installs into ~/.local/lib/pd/extra unless told otherwise"
