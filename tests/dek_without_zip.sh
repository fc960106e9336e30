#!/usr/bin/env bash
# A build on a machine without zip: the configure warns once, the module
# builds, and `--target dek`, asked for anyway, fails saying zip is missing
# and how to install it (not make's "No rule to make target").
#   dek_without_zip.sh SOURCE WORK [cmake options...]
set -euo pipefail
source=$(cd "$1" && pwd)
build=$2/build
shift 2
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$build"
mkdir -p "$build"
cmake -S "$source" -B "$build" "$@" -DKALVERN_BUILD_TESTS=OFF \
    -DZIP_EXECUTABLE="$build/no-zip-here" > "$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; fail "the configure fails"; }
[ "$(grep -c 'zip not found' "$build/configure.log")" = 1 ] ||
    { cat "$build/configure.log"; fail "not one configure line says zip is missing"; }
status=0
cmake --build "$build" --target dek > "$build/dek.log" 2>&1 || status=$?
[ $status -ne 0 ] || fail "--target dek succeeds without zip"
grep -q 'zip not found.*apt-get install zip' "$build/dek.log" ||
    { cat "$build/dek.log"; fail "--target dek does not say zip is missing"; }
! grep -q 'No rule to make target' "$build/dek.log" ||
    fail "--target dek leaves it to make to say: $(cat "$build/dek.log")"
cmake --build "$build" -j 4 > "$build/build.log" 2>&1 ||
    { tail -30 "$build/build.log"; fail "the module does not build"; }
echo "ok: without zip, the target dek says what is missing"
