#!/usr/bin/env bash
# Opens patches in the real headless Pd and checks its console: Pd must
# exit by itself in time, create every box, and print what the case
# expects.
#
#   run_patch.sh --pd PD [--path DIR]... --open PATCH... [--send MSG]...
#                [--script-host EXE --script SCRIPT] [--expected FILE]
#                [--require REGEX]... [--forbid REGEX]... [--states]
#                [--launcher "COMMAND ARGS"] [--reach NAME:CANVAS:PATTERN]...
#                [--tap NAME:CANVAS:OUTLET:PATTERN]...
# Messages are sent after the patches are loaded; a case that does not end
# by itself sends "pd quit" last.  --reach gives a box of the first patch
# opened a receiver NAME for that run, as if a user had clicked or typed
# into it, and the patch itself needs none: the box on CANVAS (a
# sub-patch's name, or empty for the top level) whose record matches
# PATTERN (box_index.awk).  --tap, the other way, wires an outlet of such
# a box to a [print NAME] for the run, as if a user watched it.  The console must equal, line for line,
# what the host stand-in prints for the script and the expected transcript,
# where given; with neither, no line may be an error.  --states checks a
# console of one [kalvern] against the states of its live window
# (check_states.awk).  --launcher runs pd under COMMAND (valgrind), and
# KALVERN_PD_PRELOAD, when set, is loaded into pd first: the sanitizer
# runtime that a sanitized module needs, since pd itself has none.
set -euo pipefail

pd=pd script_host= script= expected= states=no
paths=() opens=() sends=() require=() forbid=() launcher=() reach=() taps=()
while [ $# -gt 0 ]; do
    case $1 in
        --pd) pd=$2 ;;
        --path) paths+=(-path "$2") ;;
        --open) opens+=(-open "$2") ;;
        --reach) reach+=("$2") ;;
        --tap) taps+=("$2") ;;
        --send) sends+=(-send "$2") ;;
        --expected) expected=$2 ;;
        --script-host) script_host=$2 ;;
        --script) script=$2 ;;
        --require) require+=("$2") ;;
        --forbid) forbid+=("$2") ;;
        --states) states=yes; shift; continue ;;
        --launcher) read -r -a launcher <<< "$2" ;;
        *) echo "run_patch: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
[ ${#opens[@]} -gt 0 ] || { echo "run_patch: nothing to --open" >&2; exit 2; }

# a receiver for each box to reach and a [print] for each outlet to tap,
# added to its canvas and wired to it before the case's own messages
reached=()
declare -A added # boxes added so far, by canvas
add_box() { # add_box CANVAS PATTERN BOX: sets receiver, count and index
    read -r count index < <(awk -v canvas="$1" -v pattern="$2" \
        -f "$(dirname "$0")/box_index.awk" "${opens[1]}")
    if [ "${index:--1}" -lt 0 ]; then
        echo "FAIL: no box matches $2 on ${1:-the top level} of ${opens[1]}"
        exit 1
    fi
    receiver=pd-${1:-$(basename "${opens[1]}")}
    count=$((count + ${added[$receiver]:-0}))
    added[$receiver]=$((${added[$receiver]:-0} + 1))
    reached+=(-send "$receiver obj 0 0 $3")
}
for entry in ${reach[@]+"${reach[@]}"}; do
    IFS=: read -r name canvas pattern <<< "$entry"
    add_box "$canvas" "$pattern" "r $name"
    reached+=(-send "$receiver connect $count 0 $index 0")
done
for entry in ${taps[@]+"${taps[@]}"}; do
    IFS=: read -r name canvas outlet pattern <<< "$entry"
    add_box "$canvas" "$pattern" "print $name"
    reached+=(-send "$receiver connect $index $outlet $count 0")
done
sends=(${reached[@]+"${reached[@]}"} ${sends[@]+"${sends[@]}"})

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Pd 0.53 writes a log line's level before it on stderr ("verbose(3): "),
# Pd 0.55 writes the line alone.  The stand-in and the transcripts hold
# 0.53's form: for a later Pd the levels come off them.  Asked first, so
# that a launcher's log is the patch's.
version=$(timeout 60 ${launcher[@]+"${launcher[@]}"} "$pd" -version 2>&1 |
    sed -n 's/^Pd-\([0-9]*\)\.\([0-9]*\)[.-].*/\1 \2/p' | head -1)
read -r major minor <<< "${version:-0 0}"
if [ "$major" -eq 0 ] && [ "$minor" -eq 0 ]; then
    echo "FAIL: $pd -version names no Pd version"
    exit 1
fi
levels_shown=no
[ "$major" -eq 0 ] && [ "$minor" -le 53 ] && levels_shown=yes

# -nrt: run as root, Pd would start its watchdog, which writes a line of its
# own into the console when a loaded machine keeps Pd from it for seconds
status=0
timeout 120 env ${KALVERN_PD_PRELOAD:+LD_PRELOAD="$KALVERN_PD_PRELOAD"} \
    ${launcher[@]+"${launcher[@]}"} \
    "$pd" -nrt -noprefs -nogui -nosound -nomidi -batch -stderr \
    ${paths[@]+"${paths[@]}"} "${opens[@]}" ${sends[@]+"${sends[@]}"} \
    2> "$work/pd.err" || status=$?
if [ $status -ne 0 ]; then
    echo "FAIL: pd exited with $status (124 is a timeout)"
    head -20 "$work/pd.err"
    exit 1
fi
if grep -q "couldn't create" "$work/pd.err"; then
    echo "FAIL: a box could not be created"
    grep "couldn't create" "$work/pd.err" | head -5
    exit 1
fi
# Pd's own notices (audio, priorities) are not the patch's console.
grep -v -E '^(priority|warning: (audio|MIDI)|audio I/O)' "$work/pd.err" \
    > "$work/pd.txt" || true

compare() { # compare EXPECTED-FILE LABEL
    if [ $levels_shown = no ]; then
        sed -E 's/^verbose\([0-9]+\): //' "$1" > "$work/expected-as-shown.txt"
        set -- "$work/expected-as-shown.txt" "$2"
    fi
    if ! diff -u "$1" "$work/pd.txt" > "$work/diff.txt"; then
        echo "FAIL: real Pd differs from $2:"
        head -40 "$work/diff.txt"
        exit 1
    fi
}
if [ -n "$script" ]; then
    "$script_host" "$script" > "$work/host.txt"
    compare "$work/host.txt" "the host stand-in"
fi
[ -n "$expected" ] && compare "$expected" "$(basename "$expected")"
if [ -z "$script$expected" ] && grep -q -E '^error:' "$work/pd.txt"; then
    echo "FAIL: Pd printed errors:"
    grep -E '^error:' "$work/pd.txt" | head -10
    exit 1
fi
if [ $states = yes ] &&
    ! awk -f "$(dirname "$0")/check_states.awk" "$work/pd.txt"; then
    exit 1
fi
for pattern in ${require[@]+"${require[@]}"}; do
    if ! grep -q -E -- "$pattern" "$work/pd.txt"; then
        echo "FAIL: no console line matches: $pattern"
        exit 1
    fi
done
for pattern in ${forbid[@]+"${forbid[@]}"}; do
    if grep -q -E -- "$pattern" "$work/pd.txt"; then
        echo "FAIL: a console line matches: $pattern"
        grep -m 3 -E -- "$pattern" "$work/pd.txt"
        exit 1
    fi
done
echo "ok: $(wc -l < "$work/pd.txt") console lines"
