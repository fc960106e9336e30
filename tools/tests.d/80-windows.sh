#!/usr/bin/env bash
# Windows x64: cross-builds the modules with MinGW-w64, checks what they
# import and export, and plays the end-to-end cases of
# tests/e2e/cases.list under wine, with the host stand-in as pd.dll,
# comparing the console line for line with the Linux stand-in's; then the
# same module in folders named with é and 音楽家, reading the shipped TB/
# and the user's own takes; then [kalvern.match] created as its help says
# from an installed folder, its outlets against what real Pd prints.  No
# Windows Pd runs here.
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
# wine keeps its prefix and its server's folder in folders of this stage,
# and a HOME of its own: no Documents of whoever runs this are read
mkdir "$work/tmp" "$work/home"
# wine's own error lines go to each run's stderr, shown when a run fails;
# file names with é or 音 are UTF-8, as the folders of this stage are
export WINEPREFIX=$work/wineprefix TMPDIR=$work/tmp WINEDEBUG=fixme-all \
    WINEDLLOVERRIDES="mscoree,mshtml=" HOME=$work/home LC_ALL=C.UTF-8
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
match_module=$win_build/relocatable/kalvern.match.m_amd64
reference=$linux_build/tests/script_host_beside

failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

# ---- what the modules need and offer ----
taken=
for line in "$module kalvern_setup" "$match_module setup_kalvern0x2ematch"; do
    read -r dll setup <<< "$line"
    name=$(basename "$dll")
    file "$dll" | grep -q 'PE32+ executable (DLL).*x86-64' ||
        fail "$name is no x86-64 Windows DLL: $(file -b "$dll")"
    "$triple-objdump" -p "$dll" > "$work/headers"
    # pd.dll and Windows' own DLLs only: no C++ runtime or thread library DLL
    dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' "$work/headers" |
        tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
    [ "$dlls" = "kernel32.dll msvcrt.dll pd.dll " ] ||
        fail "$name imports from: $dlls"
    exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' "$work/headers" |
        sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | tr '\n' ' ')
    [ "$exports" = "$setup " ] || fail "$name exports: $exports"
    taken+=$(sed -n '/DLL Name: pd.dll/,/^$/p' "$work/headers" |
        awk 'NR > 2 && NF >= 3 { print $3 }')$'\n'
    # a link time in the header would make every build's bytes differ
    grep -q '^Time/Date stamp[[:space:]]*0$' "$work/headers" ||
        fail "$name's header carries a link time"
    echo "ok: $name imports from $dlls; exports $exports; no link time"
done
# pd.def lists exactly what the modules take from pd.dll
taken=$(echo "$taken" | sed '/^$/d' | sort -u | tr '\n' ' ')
listed=$(sed -n '/^EXPORTS/,$p' "$root/cmake/windows/pd.def" |
    awk 'NR > 1 && $1 !~ /^;/ { print $1 }' | sort | tr '\n' ' ')
[ "$taken" = "$listed" ] ||
    fail "the modules take from pd.dll: $taken; pd.def lists: $listed"

# ---- the e2e scripts: wine runner and Linux stand-in, line for line ----
# one wine server for every run (gone by itself 10 s after the last), then
# a new wine prefix
mkdir "$WINEPREFIX"
quietly timeout 60 "$wineserver" -p10
quietly timeout 180 "$wine" wineboot --init
python3 "$root/tests/e2e/make_hostile_files.py" "$work/hostile"

. "$root/tests/e2e/place.sh"

# A folder the runner and its pd.dll run from, as a module's kalvern/
# folder: the module the runner loads lies beside them.
runner_folder() { # runner_folder DIR
    mkdir -p "$1/TB"
    cp "$win_build"/tests/windows/run/{kalvern_runner.exe,pd.dll} "$1/"
}

# Where Windows says the user's Documents are: moved to DIR (a path of this
# machine), as a user may move it, or back where wine made it (no DIR).
documents_at() { # documents_at [DIR]
    python3 - "${1:-}" > "$work/documents.reg" <<'PY'
import sys
key = r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"
if sys.argv[1]:
    value = '"Z:%s"' % sys.argv[1].replace("/", "\\\\")
else:  # wine's own, to be expanded: %USERPROFILE%\Documents
    value = "hex(2):" + ",".join(
        "%02x" % b for b in "%USERPROFILE%\\Documents\0".encode("utf-16-le"))
text = 'Windows Registry Editor Version 5.00\r\n\r\n[%s]\r\n"Personal"=%s\r\n' % (key, value)
sys.stdout.buffer.write(b"\xff\xfe" + text.encode("utf-16-le"))
PY
    quietly timeout 60 "$wine" regedit /S "$(winepath_of "$work/documents.reg")"
}
winepath_of() { echo "Z:${1//\//\\}"; }

# play NAME MODULE_FILE_NAME SCRIPT INPUT1 INPUT2 [FILTER]
# FILTER, a sed script, names what Windows' C library says differently.
# The module lies in $run; with $user_home set, INPUT1 and INPUT2 are the
# user's own takes in $user_home/Documents/Pd/kalvern/TB, $user_home
# standing for %USERPROFILE% (Pd's "~" there) and HOME, and the shipped
# TB/ holds the examples; with $documents_moved_to set too, Windows keeps
# the user's Documents there, holding the shipped examples as takes, which
# a bang must not read.
play() {
    local name=$1 as=$2 script=$3 input1=$4 input2=$5 filter=${6:-}
    played+=("$(basename "$script")")
    rm -f "$run"/kalvern.*
    cp "$module" "$run/$as"
    local takes=$run/TB home=$work/home profile=
    if [ -n "$user_home" ]; then
        takes=$user_home/Documents/Pd/kalvern/TB home=$user_home
        profile=$(winepath_of "$user_home")
        mkdir -p "$takes"
        place "$TB/input1.txt" "$run/TB/input1.txt"
        place "$TB/input2.txt" "$run/TB/input2.txt"
    fi
    local moved=
    if [ -n "${documents_moved_to:-}" ]; then
        moved=$documents_moved_to/Pd/kalvern/TB
        mkdir -p "$moved"
        cp "$TB/input1.txt" "$TB/input2.txt" "$moved/"
        documents_at "$documents_moved_to"
    fi
    place "$input1" "$takes/input1.txt"
    place "$input2" "$takes/input2.txt"
    local linux=$work/$name.linux windows=$work/$name.windows
    # the folder the module counts as loaded from: its own, or as given
    local cwd=$root folder=$run
    [ -n "$given_folder" ] && cwd=$run folder=$given_folder
    (cd "$cwd" && HOME=$home timeout 60 "$reference" "$script" "$folder") \
        > "$linux" 2>&1 ||
        { fail "$name: the Linux stand-in failed"; cat "$linux"; return; }
    local status=0
    (cd "$cwd" && KALVERN_RUNNER_FOLDER=$given_folder KALVERN_RUNNER_PROFILE=$profile \
        timeout 60 "$wine" "$run/kalvern_runner.exe" "$script") \
        > "$windows" 2> "$work/$name.stderr" || status=$?
    [ -n "$user_home" ] && rm -rf "$takes"
    if [ -n "$moved" ]; then
        documents_at
        rm -rf "$moved"
    fi
    if [ "$status" != 0 ]; then
        fail "$name: the runner failed (exit status $status)"
        cat "$windows" "$work/$name.stderr"
        return
    fi
    sed -i "s|$run|\$BASE|g; s|$work|\$WORK|g" "$linux"
    sed -i "s|Z:$run|\$BASE|g; s|Z:$work|\$WORK|g" "$windows"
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

# Windows won't open a folder as a file, where Linux opens it and fails to
# read it: the one line that differs by nature
folder_as_file="s|^error: kalvern: can't read sample file \(.*\): Is a directory$|error: kalvern: can't open sample file \1: Permission denied|"

TB=$root/TB run=$work/run user_home= given_folder= played=()
runner_folder "$run"
M=kalvern.m_amd64
# every case of the list; a FIFO has no Windows counterpart
while read -r name script input1 input2 _; do
    case $name in '#'*|'') continue ;; esac
    filter=
    for n in 1 2; do
        eval "input=\$input$n"
        case $input in
            shipped) input=$TB/input$n.txt ;;
            hostile/*) input=$work/$input ;;
            none|fifo) ;;
            directory) filter=$folder_as_file ;;
            *) input=$root/$input ;;
        esac
        eval "input$n=\$input"
    done
    if [ "$input1" = fifo ] || [ "$input2" = fifo ]; then
        played+=("$(basename "$script")")
        echo "skipped: $name (no FIFO on Windows)"
        continue
    fi
    play "$name" $M "$script" "$input1" "$input2" "$filter"
done < "$root/tests/e2e/cases.list"

C=tests/e2e/cases F=$root/tests/e2e/fixtures
# the name Pd 0.54 and later try first
play pd054_file_name kalvern.windows-amd64-32.dll $C/bang.script \
    "$TB/input1.txt" "$TB/input2.txt"
# a folder handed relative, as a relative -path entry would be: the module
# makes it absolute from the working folder (the runner's own, here)
given_folder=. play relative_folder $M "$root/$C/bang.script" "$F/spike10.txt" none
given_folder=

# Pd hands the module its folder in UTF-8, whatever the system's code page:
# a kalvern/ folder in a user folder named with é or with 音 reads the
# shipped TB/ (and names it in an error line), and the user's own takes in
# a %USERPROFILE% under such a name
for user in José 音楽家; do
    run=$work/$user/kalvern
    runner_folder "$run"
    play "shipped_examples_under_$user" $M $C/creation.script \
        "$TB/input1.txt" "$TB/input2.txt"
    play "missing_file_under_$user" $M $C/bang.script "$F/spike10.txt" none
    # the user's total (200), not the examples' (36)
    user_home=$work/users/$user
    play "user_takes_under_$user" $M $C/bang.script "$F/zeros.txt" \
        "$F/spike10.txt"
    grep -q -x 'saveValue: least cost path is 200.000000' \
        "$work/user_takes_under_$user.windows" ||
        fail "user_takes_under_$user: the bang under wine read other takes"
    # Documents moved elsewhere, with takes there too: a bang reads those
    # in %USERPROFILE%\Documents, Pd's "~/Documents", where the help looks
    # and its recorder writes
    mkdir -p "$work/users/moved-$user"
    documents_moved_to=$work/users/moved-$user \
        play "user_takes_in_the_profile_under_$user" $M $C/bang.script \
        "$F/zeros.txt" "$F/spike10.txt"
    grep -q -x 'saveValue: least cost path is 200.000000' \
        "$work/user_takes_in_the_profile_under_$user.windows" ||
        fail "user_takes_in_the_profile_under_$user: the bang under wine read other takes"
    user_home=
done
run=$work/run

# ---- [kalvern.match], created as its help says from an installed folder
# (its kalvern/ under a folder of Pd's search path), under wine: its box
# made by kalvern_match_runner, which loads the module as Pd's loader
# does; bang, the last 201 values of a gesture's stream, one more value
# (dropped after the match); what the outlets send, line for line as real
# Pd's [print]s show it for the same box and values ----
match_case() { # match_case NAME FOLDER BOX STREAM EXPECTED-LINE...
    local name=$1 folder=$2 box=$3 stream=$4
    shift 4
    printf '%s\n' "$@" > "$work/$name.expected"
    local status=0
    timeout 60 "$wine" "$match_run/kalvern_match_runner.exe" \
        "$(winepath_of "$folder")" "$box" bang \
        "stream $(winepath_of "$root/examples/$stream") 201" "float 1" \
        > "$work/$name.windows" 2> "$work/$name.stderr" || status=$?
    if [ "$status" != 0 ]; then
        fail "$name: the runner failed (exit status $status)"
        cat "$work/$name.windows" "$work/$name.stderr"
    elif ! diff "$work/$name.expected" "$work/$name.windows" > "$work/$name.diff"; then
        fail "$name: [$box] under wine sends otherwise than in Pd"
        head -20 "$work/$name.diff"
    else
        echo "ok: $name ([$box]: $(tr '\n' ' ' < "$work/$name.windows"))"
    fi
}
match_run=$work/match-runner
mkdir -p "$match_run"
cp "$win_build"/tests/windows/run/{kalvern_match_runner.exe,pd.dll} "$match_run/"
for user in run 音楽家; do
    installed=$work/$user/extra
    # the installed folder: the module, the shipped takes, the wave's files
    mkdir -p "$installed/kalvern/TB"
    cp "$match_module" "$installed/kalvern/"
    cp "$TB/input1.txt" "$TB/input2.txt" "$installed/kalvern/TB/"
    cp "$root"/examples/{stream.txt,wave1.txt,wave2.txt,wave-stream.txt} \
        "$installed/kalvern/"
    # [kalvern/kalvern.match]: the default takes, the shipped TB/
    match_case "match_prefixed_under_$user" "$installed" kalvern/kalvern.match \
        stream.txt "reference: 36" "total: 36" "verdict: 1"
    # [declare -path kalvern] then [kalvern.match wave1.txt wave2.txt]: the
    # class and its takes in the declared kalvern/
    match_case "match_declared_under_$user" "$installed/kalvern" \
        "kalvern.match wave1.txt wave2.txt" wave-stream.txt \
        "reference: 23" "total: 23" "verdict: 1"
done

# a script added to the e2e cases plays here too, or this says so
for script in "$root"/$C/*.script; do
    printf '%s\n' "${played[@]}" | grep -q -x -F "$(basename "$script")" ||
        fail "$(basename "$script") is not played under wine"
done

if [ "$failed" -gt 0 ]; then
    echo "windows: $failed check(s) failed"
    exit 1
fi
