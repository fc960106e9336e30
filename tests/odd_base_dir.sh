#!/usr/bin/env bash
# KALVERN_BASE_DIR as a user may name it.  A folder whose name holds
# spaces, é, $, #, a comma, a quote and parentheses works end to end: the
# module reads its examples there in the real headless Pd, the help patch
# that names it opens, and the install and the package carry them.  A
# semicolon, a double quote, a backslash, a control character or what CMake
# reads as a variable (${X}, $ENV{X}) is refused when configuring, with a
# line that names the variable.  A leading ~ (-DKALVERN_BASE_DIR=~/samples,
# which the shell leaves alone) is the configuring user's home; ~name is
# refused.
#   odd_base_dir.sh SOURCE WORK PD [cmake options...]
set -euo pipefail
source=$1
work=$2
pd=$3
shift 3
e2e="$source/tests/e2e"
rm -rf "$work"
mkdir -p "$work"
status=0
fail() { echo "FAIL: $*"; status=1; }

refused=("$work/a;b" "$work/a\"b" "$work/a\\b" "$work/a"$'\n'"b"
         "$work/a\${HOME}b" "$work/a\$ENV{HOME}b")
for base in "${refused[@]}"; do
    shown=$(printf '%q' "$base")
    if cmake -S "$source" -B "$work/refused" "$@" -DBUILD_TESTING=OFF \
            "-DKALVERN_BASE_DIR=$base" >"$work/refused.log" 2>&1; then
        fail "KALVERN_BASE_DIR=$shown configures"
    elif ! grep -q "KALVERN_BASE_DIR may not hold" "$work/refused.log"; then
        fail "KALVERN_BASE_DIR=$shown fails without saying why:"
        cat "$work/refused.log"
    else
        echo "ok: KALVERN_BASE_DIR=$shown is refused"
    fi
done

home="$work/home"
for entry in "~/samples|$home/samples" "~|$home"; do
    given=${entry%%|*} expected=${entry#*|}
    rm -rf "$work/tilde"
    if ! HOME=$home cmake -S "$source" -B "$work/tilde" "$@" -DBUILD_TESTING=OFF \
            "-DKALVERN_BASE_DIR=$given" >"$work/tilde.log" 2>&1; then
        cat "$work/tilde.log"
        fail "KALVERN_BASE_DIR=$given does not configure"
        continue
    fi
    paths="$work/tilde/generated/sample_paths_kalvern.cpp"
    if ! grep -q -F "\"$expected/TB/input1.txt\"" "$paths"; then
        fail "KALVERN_BASE_DIR=$given gives other paths: $(grep TB/ "$paths")"
    elif ! grep -q -F -x "KALVERN_BASE_DIR:STRING=$expected" \
            "$work/tilde/CMakeCache.txt"; then
        fail "KALVERN_BASE_DIR=$given is kept otherwise than as $expected"
    elif ! grep -q -F "KALVERN_BASE_DIR: ~ is this user's home: $expected" \
            "$work/tilde.log"; then
        fail "KALVERN_BASE_DIR=$given is expanded without a word"
    else
        echo "ok: KALVERN_BASE_DIR=$given is read as $expected"
    fi
done
if HOME=$home cmake -S "$source" -B "$work/tilde" "$@" -DBUILD_TESTING=OFF \
        "-DKALVERN_BASE_DIR=~root/samples" >"$work/tilde.log" 2>&1; then
    fail "KALVERN_BASE_DIR=~root/samples configures"
elif ! grep -q "only a ~ alone" "$work/tilde.log"; then
    fail "KALVERN_BASE_DIR=~root/samples fails without saying why: $(cat "$work/tilde.log")"
else
    echo "ok: KALVERN_BASE_DIR=~root/samples is refused"
fi

base="$work/base é \$HOME #1, it's (a)"
mkdir -p "$base/TB"
# not the shipped examples (36), so that reading those would show
cp "$e2e/fixtures/zeros.txt" "$base/TB/input1.txt"
cp "$e2e/fixtures/spike10.txt" "$base/TB/input2.txt"
build="$work/build"
prefix="$work/prefix"
if ! cmake -S "$source" -B "$build" "$@" -DBUILD_TESTING=OFF \
        "-DKALVERN_BASE_DIR=$base" "-DCMAKE_INSTALL_PREFIX=$prefix" \
        >"$work/configure.log" 2>&1; then
    cat "$work/configure.log"
    fail "the odd base does not configure"
    exit 1
fi
if ! cmake --build "$build" -j 4 >"$work/build.log" 2>&1 ||
    ! cmake --install "$build" >"$work/install.log" 2>&1; then
    tail -n 30 "$work/build.log" "$work/install.log"
    fail "the odd base does not build or install"
    exit 1
fi

total="^saveValue: least cost path is 200.000000$"
bang_patch="$work/bang.pd"
bash "$e2e/script_to_patch.sh" "$e2e/cases/bang.script" >"$bang_patch"
# the build's module reads the examples in the odd base
bash "$e2e/run_patch.sh" --pd "$pd" --path "$build" --open "$bang_patch" \
    --require "$total" || fail "the build's module does not read the odd base"
bash "$e2e/run_patch.sh" --pd "$pd" --path "$build" \
    --open "$build/kalvern-help.pd" --send "pd quit" ||
    fail "the help patch naming the odd base does not open cleanly"
# the installed folder holds the examples and its module reads them
for file in input1.txt input2.txt; do
    cmp -s "$base/TB/$file" "$prefix/kalvern/TB/$file" ||
        fail "the install lacks TB/$file"
done
# under a HOME of the test's own: the installed module would read the
# takes in the Documents folder of whoever runs it
mkdir -p "$work/home"
HOME=$work/home bash "$e2e/run_patch.sh" --pd "$pd" --path "$prefix/kalvern" \
    --open "$bang_patch" --require "$total" ||
    fail "the installed module does not read its TB/"
# the package too, when zip made one
dek=$(find "$build" -maxdepth 1 -name '*.dek' | head -n 1)
if [ -n "$dek" ]; then
    listing=$(unzip -l "$dek")
    for file in input1.txt input2.txt; do
        grep -q "kalvern/TB/$file" <<<"$listing" ||
            fail "the package lacks kalvern/TB/$file"
    done
fi
[ $status -eq 0 ] && echo "ok: a base of \"$base\" works end to end"
exit $status
