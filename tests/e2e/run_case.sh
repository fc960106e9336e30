#!/usr/bin/env bash
# One end-to-end case: plays a script of host events in the real headless
# Pd and compares its console, line for line, with what the host stand-in
# prints for the same script and, where the case has one, with its
# hand-written .expected transcript.
#
#   run_case.sh --pd PD --module-dir DIR --script-host EXE --case CASE.script
#               [--expected FILE] [--require REGEX]... [--forbid REGEX]...
#               [--base DIR --input1 FILE|none --input2 FILE|none]
# In the .expected transcript the base folder is written as $BASE.
set -euo pipefail

pd=pd module_dir= script_host= case= base= input1= input2= expected=
require=() forbid=()
while [ $# -gt 0 ]; do
    case $1 in
        --pd) pd=$2 ;;
        --module-dir) module_dir=$2 ;;
        --script-host) script_host=$2 ;;
        --case) case=$2 ;;
        --base) base=$2 ;;
        --input1) input1=$2 ;;
        --input2) input2=$2 ;;
        --expected) expected=$2 ;;
        --require) require+=("$2") ;;
        --forbid) forbid+=("$2") ;;
        *) echo "run_case: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

place() { # place SOURCE|none TARGET
    if [ "$1" = none ]; then rm -rf "$2"; else cp "$1" "$2"; fi
}
if [ -n "$base" ]; then
    mkdir -p "$base/TB"
    [ -n "$input1" ] && place "$input1" "$base/TB/input1.txt"
    [ -n "$input2" ] && place "$input2" "$base/TB/input2.txt"
fi

"$here/script_to_patch.sh" "$case" > "$work/case.pd"

status=0
timeout 120 "$pd" -noprefs -nogui -nosound -nomidi -batch -stderr \
    -path "$module_dir" -open "$work/case.pd" 2> "$work/pd.err" || status=$?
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
# Pd's own notices (audio, priorities) are not the object's console.
grep -v -E '^(priority|warning: (audio|MIDI)|audio I/O)' "$work/pd.err" \
    > "$work/pd.txt" || true

"$script_host" "$case" > "$work/host.txt"

compare() { # compare EXPECTED-FILE LABEL [PD-OUTPUT]
    if ! diff -u "$1" "${3:-$work/pd.txt}" > "$work/diff.txt"; then
        echo "FAIL: real Pd differs from $2:"
        head -40 "$work/diff.txt"
        exit 1
    fi
}
compare "$work/host.txt" "the host stand-in"
[ -z "$expected" ] && [ -f "${case%.script}.expected" ] && expected=${case%.script}.expected
if [ -n "$expected" ]; then
    if [ -n "$base" ]; then
        awk -v base="$base" '{ while ((i = index($0, base)) > 0)
            $0 = substr($0, 1, i - 1) "$BASE" substr($0, i + length(base)); print }' \
            "$work/pd.txt" > "$work/pd-relative.txt"
    else
        cp "$work/pd.txt" "$work/pd-relative.txt"
    fi
    compare "$expected" "$(basename "$expected")" "$work/pd-relative.txt"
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
echo "ok: $(basename "$case") ($(wc -l < "$work/pd.txt") console lines)"
