#!/usr/bin/env bash
# Windows x64: cross-builds the module with MinGW-w64, checks what it
# imports and exports, and plays the end-to-end scripts under wine, with the
# host stand-in as pd.dll, comparing the console line for line with the
# Linux stand-in's.  No Windows Pd runs here.
#   tools/tests.d/80-windows.sh [LINUX_BUILD_DIR]
set -euo pipefail
echo "windows: MinGW-w64 cross build, its import table, the e2e scripts under wine"

root=$(cd "$(dirname "$0")/../.." && pwd)
linux_build=${1:-$root/build}
win_build=$root/build-windows
triple=x86_64-w64-mingw32
# Debian's wine64 keeps its loader and server out of PATH
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(dirname "$wine")/wineserver
for tool in "$triple-g++-win32" "$triple-objdump" "$wine" "$wineserver" file \
    python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "windows: $tool missing; run:"
        echo "  apt-get install g++-mingw-w64-x86-64-win32 wine64 file python3"
        exit 1
    fi
done

work=$(mktemp -d)
# wine keeps its prefix and its server's folder in folders of this stage
mkdir "$work/tmp"
# wine's own error lines go to each run's stderr, shown when a run fails
export WINEPREFIX=$work/wineprefix TMPDIR=$work/tmp WINEDEBUG=fixme-all \
    WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    # end this prefix's wine server (and only it) before removing its files
    if [ -d "$WINEPREFIX" ]; then
        timeout 30 "$wineserver" -k 2>/dev/null || true
        timeout 30 "$wineserver" -w 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

quietly() { # runs a command, showing its output only when it fails
    "$@" > "$work/log" 2>&1 || { cat "$work/log"; return 1; }
}
quietly cmake -S "$root" -B "$win_build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$triple.cmake"
quietly cmake --build "$win_build" -j 8
# what this run compiled, with -Wall -Wextra, warned of nothing
if grep -q 'warning:' "$work/log"; then
    grep -A3 'warning:' "$work/log"
    echo "FAIL: the Windows build warns"
    exit 1
fi
quietly cmake -S "$root" -B "$linux_build"
quietly cmake --build "$linux_build" -j 8 --target script_host_beside
module=$win_build/relocatable/kalvern.m_amd64
reference=$linux_build/tests/script_host_beside

failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

# ---- what the module needs and offers ----
file "$module" | grep -q 'PE32+ executable (DLL).*x86-64' ||
    fail "$module is no x86-64 Windows DLL: $(file -b "$module")"
"$triple-objdump" -p "$module" > "$work/headers"
# pd.dll and Windows' own DLLs only: no C++ runtime or thread library DLL
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' "$work/headers" |
    tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
[ "$dlls" = "kernel32.dll msvcrt.dll pd.dll " ] ||
    fail "the module imports from: $dlls"
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' "$work/headers" |
    sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | tr '\n' ' ')
[ "$exports" = "kalvern_setup " ] || fail "the module exports: $exports"
# pd.def lists exactly what the module takes from pd.dll
taken=$(sed -n '/DLL Name: pd.dll/,/^$/p' "$work/headers" |
    awk 'NR > 2 && NF >= 3 { print $3 }' | sort | tr '\n' ' ')
listed=$(sed -n '/^EXPORTS/,$p' "$root/cmake/windows/pd.def" |
    awk 'NR > 1 && $1 !~ /^;/ { print $1 }' | sort | tr '\n' ' ')
[ "$taken" = "$listed" ] ||
    fail "the module takes from pd.dll: $taken; pd.def lists: $listed"
# a link time in the header would make every build's bytes differ
grep -q '^Time/Date stamp[[:space:]]*0$' "$work/headers" ||
    fail "the module's header carries a link time"
echo "ok: imports from $dlls; exports $exports; no link time"

# ---- the e2e scripts: wine runner and Linux stand-in, line for line ----
# one wine server for every run (gone by itself 10 s after the last), then
# a new wine prefix
mkdir "$WINEPREFIX"
quietly timeout 60 "$wineserver" -p10
quietly timeout 180 "$wine" wineboot --init
run=$work/run
mkdir -p "$run/TB"
cp "$win_build"/tests/windows/run/{kalvern_runner.exe,pd.dll} "$run/"
python3 "$root/tests/e2e/make_hostile_files.py" "$work/hostile"

. "$root/tests/e2e/place.sh"

# play NAME MODULE_FILE_NAME SCRIPT INPUT1 INPUT2 [FILTER]
# FILTER, a sed script, names what Windows' C library says differently.
play() {
    local name=$1 as=$2 script=$3 input1=$4 input2=$5 filter=${6:-}
    played+=("$(basename "$script")")
    rm -f "$run"/kalvern.*
    cp "$module" "$run/$as"
    place "$input1" "$run/TB/input1.txt"
    place "$input2" "$run/TB/input2.txt"
    local linux=$work/$name.linux windows=$work/$name.windows
    # the folder the module counts as loaded from: its own, or as given
    local cwd=$root folder=$run
    [ -n "$given_folder" ] && cwd=$run folder=$given_folder
    (cd "$cwd" && timeout 60 "$reference" "$script" "$folder") > "$linux" 2>&1 ||
        { fail "$name: the Linux stand-in failed"; cat "$linux"; return; }
    local status=0
    (cd "$cwd" && KALVERN_RUNNER_FOLDER=$given_folder \
        timeout 60 "$wine" "$run/kalvern_runner.exe" "$script") \
        > "$windows" 2> "$work/$name.stderr" || status=$?
    if [ "$status" != 0 ]; then
        fail "$name: the runner failed (exit status $status)"
        cat "$windows" "$work/$name.stderr"
        return
    fi
    sed -i "s|$run|\$BASE|g" "$linux"
    sed -i "s|Z:$run|\$BASE|g" "$windows"
    [ -n "$filter" ] && sed -i "$filter" "$linux"
    if [ ! -s "$linux" ]; then
        fail "$name: the Linux stand-in printed nothing"
    elif ! diff "$linux" "$windows" > "$work/$name.diff"; then
        fail "$name: the console under wine differs from Linux's"
        head -20 "$work/$name.diff"
    else
        echo "ok: $name ($(wc -l < "$linux") lines alike, module as $as)"
    fi
}

C=tests/e2e/cases F=$root/tests/e2e/fixtures H=$work/hostile TB=$root/TB
given_folder= played=()
M=kalvern.m_amd64
play shipped_examples $M $C/creation.script "$TB/input1.txt" "$TB/input2.txt"
play before_any_bang $M $C/before-bang.script "$TB/input1.txt" "$TB/input2.txt"
play inlets_as_messages $M $C/inlets.script "$TB/input1.txt" "$TB/input2.txt"
play stream_matches $M $C/match-stream.script "$TB/input1.txt" "$TB/input2.txt"
play other_stream_never_matches $M $C/other-stream.script \
    "$TB/input1.txt" "$TB/input2.txt"
play spike_pair $M $C/bang.script "$F/zeros.txt" "$F/spike10.txt"
play asymmetric_pair $M $C/bang.script "$F/asym-a.txt" "$F/asym-b.txt"
play asymmetric_pair_swapped $M $C/bang.script "$F/asym-b.txt" "$F/asym-a.txt"
play missing_file $M $C/bang.script "$F/spike10.txt" none
play file_over_200_lines $M $C/bang.script "$F/count-250.txt" "$F/zeros.txt"
play delete_objects $M $C/delete.script "$F/zeros.txt" "$F/spike10.txt"
play values_rounded_on_arrival $M $C/wide-values.script "$F/zeros.txt" \
    "$F/spike10.txt"
# another external's state: the runner takes the locale (the rest of the
# state is the wine runner's own)
play meddled_state $M $C/meddled-stream.script "$TB/input1.txt" "$TB/input2.txt"
play meddled_state_nonfinite $M $C/meddled-nonfinite.script "$H/nan-inf.txt" \
    "$F/spike10.txt"
for hostile in garbage.bin huge.txt long-line.txt dash-dot.txt nan-inf.txt; do
    play "hostile_${hostile%.*}" $M $C/hostile.script "$H/$hostile" "$F/spike10.txt"
done
play hostile_crlf $M $C/hostile.script "$F/zeros.txt" "$H/crlf.txt"
play hostile_missing_file $M $C/hostile.script none "$F/spike10.txt"
# Windows won't open a folder as a file, where Linux opens it and fails to
# read it: the one line that differs by nature
play hostile_directory $M $C/hostile.script directory "$F/spike10.txt" \
    "s|^error: kalvern: can't read sample file \(.*\): Is a directory$|error: kalvern: can't open sample file \1: Permission denied|"
# the name Pd 0.54 and later try first
play pd054_file_name kalvern.windows-amd64-32.dll $C/bang.script \
    "$TB/input1.txt" "$TB/input2.txt"
# a folder handed relative, as a relative -path entry would be: the module
# makes it absolute from the working folder (the runner's own, here)
given_folder=. play relative_folder $M "$root/$C/bang.script" "$F/spike10.txt" none

# a script added to the e2e cases plays here too, or this says so
for script in "$root"/$C/*.script; do
    printf '%s\n' "${played[@]}" | grep -q -x -F "$(basename "$script")" ||
        fail "$(basename "$script") is not played under wine"
done

if [ "$failed" -gt 0 ]; then
    echo "windows: $failed check(s) failed"
    exit 1
fi
