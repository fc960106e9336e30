#!/usr/bin/env bash
# The kalvern/ folder a user gets, from `cmake --install` or from the
# package for Pd's package manager, checked in the real headless Pd: it
# holds what it should, its help patches open cleanly and their examples
# play, the demo plays, [kalvern.match] is created as its help says, and
# the module reads the TB/ beside itself wherever the folder is moved.  A package for several platforms holds a
# module for each (--module, one for each, default kalvern.pd_linux) and
# is checked in a Pd of each (--pd, one for each).
#
#   kalvern_folder.sh --pd PD... --script-host EXE --bang-script SCRIPT
#                     --demo-script SCRIPT [--quit-after-demo PATCH]
#                     (--install BUILD | --dek FILE) [--module FILE]...
#                     [--built-in DIR]
# The demo plays at load; PATCH, opened beside it, ends Pd after its last
# value (default: the tree's tools/quit-after-demo.pd).  With --built-in,
# no module may name DIR, the folder it was built from (a sanitized one
# does: its reports name the sources).
set -euo pipefail

pds=() modules=() script_host= bang_script= demo_script= quit_after_demo=
build= dek= built_in=
while [ $# -gt 0 ]; do
    case $1 in
        --pd) pds+=("$2") ;;
        --module) modules+=("$2") ;;
        --script-host) script_host=$2 ;;
        --bang-script) bang_script=$2 ;;
        --demo-script) demo_script=$2 ;;
        --quit-after-demo) quit_after_demo=$2 ;;
        --install) build=$2 ;;
        --dek) dek=$2 ;;
        --built-in) built_in=$2 ;;
        *) echo "kalvern_folder: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done

[ ${#pds[@]} -gt 0 ] || pds=(pd)
[ ${#modules[@]} -gt 0 ] || modules=(kalvern.pd_linux)

here=$(cd "$(dirname "$0")" && pwd)
quit_after_demo=${quit_after_demo:-$here/../../tools/quit-after-demo.pd}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# a HOME of the test's own: the user's takes folder (Documents/Pd/kalvern/TB)
# of whoever runs it is never read
export HOME=$work/home
mkdir -p "$HOME"
run_patch() { bash "$here/run_patch.sh" --pd "$pd" "$@"; }
# a click on the help's [bang( message box
help_bang="kalvern-help-bang::^msg [0-9]+ [0-9]+ bang$"
fail() { echo "FAIL: $*"; exit 1; }

if [ -n "$build" ]; then
    # a prefix with a space, as a user's folder may have
    prefix="$work/pd externals"
    cmake --install "$build" --prefix "$prefix" > /dev/null
else
    name=$(basename "$dek")
    [[ $name =~ ^kalvern\[v[0-9]+\.[0-9]+\.[0-9]+\](\([A-Za-z]+-[a-z0-9_]+-(32|64)\))+\.dek$ ]] ||
        fail "$name is not named as Pd's package manager reads it"
    # the digest alone, as Pd's package manager compares it
    reference=$(tr -d '[:space:]' < "$dek.sha256" | tr 'A-F' 'a-f')
    digest=$(sha256sum "$dek" | cut -d' ' -f1)
    [ "$reference" = "$digest" ] || fail "$name.sha256 does not hold its digest"
    if unzip -Z1 "$dek" | grep -v '^kalvern/'; then
        fail "$name holds files outside kalvern/"
    fi
    # unpacked both ways Pd's package manager does it: with tcllib's zip
    # decoder, and with unzip when Tcl has none
    prefix="$work/pd externals"
    mkdir -p "$prefix" "$work/by-tcllib"
    (cd "$prefix" && unzip -uo "$dek" > /dev/null)
    echo 'package require zipfile::decode
        ::zipfile::decode::unzipfile [lindex $argv 0] [lindex $argv 1]' |
        tclsh /dev/stdin "$dek" "$work/by-tcllib"
    diff -r "$prefix" "$work/by-tcllib" ||
        fail "tcllib unpacks $name otherwise than unzip"
    # the object list beside it: name, TAB, one-line description
    grep -q -P '^kalvern\t[^\t]+$' "$dek.txt" &&
        grep -q -P '^kalvern\.match\t[^\t]+$' "$dek.txt" &&
        ! grep -q -v -P '^[^\t]+\t[^\t]+$' "$dek.txt" ||
        fail "$name.txt is no object list: $(cat "$dek.txt" 2>&1)"
    # one mode for every file, whichever build packed it
    modes=$(unzip -Z "$dek" | awk '$1 ~ /^-/ && $1 != "-rw-r--r--" { print $1, $NF }')
    [ -z "$modes" ] || fail "$name stores files with other modes than 0644: $modes"
fi
folder="$prefix/kalvern"

expected_files=$(printf '%s\n' ./LICENSE.txt ./README.txt ./TB/input1.txt \
    ./TB/input2.txt ./kalvern-demo.pd ./kalvern-help.pd ./kalvern-takes.pd \
    ./kalvern-user-takes.pd ./stream.txt ./kalvern.match-help.pd ./wave1.txt \
    ./wave2.txt ./wave-stream.txt \
    "${modules[@]/#/./}" | LC_ALL=C sort)
files=$(cd "$folder" && find . -type f | LC_ALL=C sort)
if [ "$files" != "$expected_files" ]; then
    echo "FAIL: kalvern/ holds other files than it should:"
    diff <(echo "$expected_files") <(echo "$files") || true
    exit 1
fi
for module in "${modules[@]}"; do
    case $(file -b "$folder/$module") in
        ELF*) bash "$here/../check_exports.sh" "$folder/$module"
              ! readelf -S -W "$folder/$module" | grep -q '\.debug_' ||
                  fail "$module holds debugging information" ;;
    esac
    # nothing of the machine it was built on
    [ -z "$built_in" ] || ! grep -q -a -F "$built_in" "$folder/$module" ||
        fail "$module names the folder it was built from, $built_in"
done

for pd in "${pds[@]}"; do
    [ ${#pds[@]} -eq 1 ] || echo "- in $pd"
    echo "- the help patch opens and its example bangs"
    run_patch --path "$folder" --open "$folder/kalvern-help.pd" \
        --reach "$help_bang" --send "kalvern-help-bang bang" --send "pd quit" \
        --script-host "$script_host" --script "$bang_script"

    echo "- the demo plays, finding the module beside itself"
    run_patch --open "$folder/kalvern-demo.pd" --open "$quit_after_demo" \
        --script-host "$script_host" --script "$demo_script"

    echo "- the help of kalvern.match: its gestures, its arrays"
    bash "$here/match_help.sh" --pd "$pd" --path "$folder"
    echo "- kalvern.match created as its help says, from the folder installed"
    bash "$here/match/run_match_cases.sh" --pd "$pd" --folder "$folder"
done

# ---- the user's own takes: recorded with the help's recorder into the
# user's takes folder, kept by an update, read by the next bang ----
install_again() { # as Pd's package manager does: remove kalvern/, unpack
    rm -rf "$folder"
    if [ -n "$build" ]; then
        cmake --install "$build" --prefix "$prefix" > /dev/null
    else
        (cd "$prefix" && unzip -uo "$dek" > /dev/null)
    fi
}
takes=$HOME/Documents/Pd/kalvern/TB
printf '%s\n' '#N canvas 0 0 300 100 10;' '#X obj 10 10 kalvern-takes;' \
    '#X obj 10 40 print own;' '#X obj 120 40 print folder;' \
    '#X connect 0 0 1 0;' '#X connect 0 1 2 0;' > "$work/takes.pd"
echo "- with no takes of the user's, the help names the shipped TB/"
run_patch --path "$folder" --open "$work/takes.pd" --send "pd quit" --require '^own: 0$' \
    --require "^folder: symbol .*/kalvern/TB$" --forbid '/Documents/'

echo "- two takes recorded with the help's recorder, written to $takes"
# the recorder keeps the newest value first: each fixture played from its
# last line to its first is written as it is
recorded=() pd=${pds[0]}
while read -r v; do recorded+=(--send "kalvern-record $v"); done \
    < <(tac "$here/fixtures/zeros.txt")
recorded+=(--send "take1 bang" --send "kalvern-take clear")
while read -r v; do recorded+=(--send "kalvern-record $v"); done \
    < <(tac "$here/fixtures/spike10.txt")
recorded+=(--send "take2 bang")
run_patch --path "$folder" --open "$folder/kalvern-help.pd" \
    --reach "take1:record-a-gesture:^msg [0-9]+ [0-9]+ symbol input1.txt$" \
    --reach "take2:record-a-gesture:^msg [0-9]+ [0-9]+ symbol input2.txt$" \
    "${recorded[@]}" --send "pd quit" \
    --require "^kalvern-help: written $takes/input1.txt$" \
    --require "^kalvern-help: written $takes/input2.txt$"
for n in 1 2; do
    fixture=$here/fixtures/$([ $n = 1 ] && echo zeros || echo spike10).txt
    cmp -s "$fixture" "$takes/input$n.txt" ||
        fail "the recorder wrote $takes/input$n.txt otherwise than $fixture"
done

echo "- installed again, the package's update keeps them: a bang reads them"
install_again
[ -f "$takes/input1.txt" ] && [ -f "$takes/input2.txt" ] ||
    fail "the update removed the user's takes"
for pd in "${pds[@]}"; do
    [ ${#pds[@]} -eq 1 ] || echo "- in $pd"
    run_patch --path "$folder" --open "$work/takes.pd" --send "pd quit" --require '^own: 1$' \
        --require "^folder: symbol $takes$"
    # the user's total, 200, not the shipped examples' 36
    run_patch --path "$folder" --open "$folder/kalvern-help.pd" \
        --reach "$help_bang" --send "kalvern-help-bang bang" --send "pd quit" \
        --require '^saveValue: least cost path is 200\.000000$' \
        --forbid '^saveValue: least cost path is 36\.000000$'
    echo "- the demo says its gesture is not the user's"
    run_patch --open "$folder/kalvern-demo.pd" --open "$quit_after_demo" \
        --require '^kalvern-demo: your own takes are in place: the gesture played here matches only the shipped examples$' \
        --require '^saveValue: least cost path is 200\.000000$' \
        --forbid '^Incoming Signal Matches'
done
rm -r "$HOME/Documents"
install_again

echo "- on every HOME, the help says which takes the bang reads"
# two equal takes (0) in the HOME's takes folder, where the shipped pair
# gives 36: the help's "own" and the bang's total must say the same
printf '%s\n' '#N canvas 0 0 300 100 10;' '#X obj 10 10 kalvern-takes;' \
    '#X obj 10 40 print own;' '#X obj 120 10 loadbang;' '#X obj 120 40 kalvern;' \
    '#X connect 0 0 1 0;' '#X connect 2 0 3 0;' > "$work/agree.pd"
# a HOME under $work/homes whose take 1 has a path of LENGTH bytes
home_of_take_path() { # home_of_take_path LENGTH
    local home=$work/homes/long below=/Documents/Pd/kalvern/TB/input1.txt
    while [ $((${#home} + ${#below})) -lt "$1" ]; do
        [ $((${#home} % 200)) = 199 ] && home+=/ || home+=x
    done
    echo "$home"
}
long_home=$work/homes/
while [ ${#long_home} -lt 1027 ]; do
    [ $((${#long_home} % 200)) = 199 ] && long_home+=/ || long_home+=y
done
mkdir -p "$work/cwd"
# HOME, the folder Pd runs in, 1 when the bang reads that HOME's takes
while read -r home own; do
    case $home in /*) takes=$home ;; *) takes=$work/cwd/$home ;; esac
    mkdir -p "$takes/Documents/Pd/kalvern/TB"
    cp "$folder/TB/input1.txt" "$takes/Documents/Pd/kalvern/TB/input1.txt"
    cp "$folder/TB/input1.txt" "$takes/Documents/Pd/kalvern/TB/input2.txt"
    total=36; [ "$own" = 0 ] || total=0
    # Pd itself leaks 16 bytes of its own getbytes on a HOME past its
    # 1000-byte strings (stage 20 runs Pd with the leak check): not ours
    asan=${ASAN_OPTIONS-}
    [ "$home" != "$long_home" ] || asan=${asan:+$asan:}detect_leaks=0
    for pd in "${pds[@]}"; do
        (cd "$work/cwd" && HOME=$home ASAN_OPTIONS=$asan run_patch --path "$folder" \
            --open "$work/agree.pd" --send "pd quit" --require "^own: $own\$" \
            --require "^saveValue: least cost path is $total\\.000000\$") ||
            fail "HOME=$home (${#home} characters): the help and the bang disagree"
    done
    rm -r "$takes/Documents"
done <<EOF
$work/homes/plain 1
$work/homes/slash/ 1
h1 0
$(home_of_take_path 999) 1
$(home_of_take_path 1000) 0
$long_home 0
EOF

echo "- moved elsewhere, the module reads the TB/ beside itself"
mkdir "$work/moved"
mv "$folder" "$work/moved/kalvern"
folder="$work/moved/kalvern"
cp "$folder/TB/input1.txt" "$folder/TB/input2.txt" # two equal takes: 0
"$here/script_to_patch.sh" "$bang_script" > "$work/case.pd"
for pd in "${pds[@]}"; do
    [ ${#pds[@]} -eq 1 ] || echo "- in $pd"
    run_patch --path "$folder" --open "$folder/kalvern-help.pd" \
        --reach "$help_bang" --send "kalvern-help-bang bang" --send "pd quit" \
        --require '^saveValue: least cost path is 0\.000000$'

    echo "- found through a relative search path, it reads the same TB/"
    (cd "$work" && run_patch --path moved/kalvern --open case.pd \
        --require '^saveValue: least cost path is 0\.000000$')
done

if [ -n "$build" ]; then
    echo "- installed into ~/.local/lib/pd/extra, Pd finds it by itself"
    home="$work/home" pd=${pds[0]}
    cmake --install "$build" --prefix "$home/.local/lib/pd/extra" > /dev/null
    HOME=$home run_patch --open "$work/case.pd" \
        --script-host "$script_host" --script "$bang_script"
fi
echo "ok: the kalvern/ folder"
