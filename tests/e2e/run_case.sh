#!/usr/bin/env bash
# One end-to-end case: plays a script of host events in the real headless
# Pd and compares its console, line for line, with what the host stand-in
# prints for the same script and, where the case has one, with its
# hand-written .expected transcript.
#
#   run_case.sh --pd PD --module-dir DIR --script-host EXE --case CASE.script
#               [--expected FILE] [--require REGEX]... [--forbid REGEX]...
#               [--base DIR --input1 FILE|none|directory|fifo
#                           --input2 FILE|none|directory|fifo]
#               [--states] [--launcher "COMMAND ARGS"]
# In the .expected transcript the base folder is written as $BASE.
# --states and --launcher go to run_patch.sh.
set -euo pipefail

pd=pd module_dir= script_host= case= base= input1= input2= expected=
require=() forbid=() passed=()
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
        --states) passed+=("$1"); shift; continue ;;
        --launcher) passed+=("$1" "$2") ;;
        *) echo "run_case: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)

. "$here/place.sh"
trap 'rm -rf "$work"; rm -f ${placed_fifos[@]+"${placed_fifos[@]}"}' EXIT
if [ -n "$base" ]; then
    mkdir -p "$base/TB"
    # held to the end: every cross build borrows this build's examples
    # folder with its stand-in, and their CTest runs' resource locks know
    # nothing of each other
    exec 9> "$base/.lock"
    flock 9
    [ -n "$input1" ] && place "$input1" "$base/TB/input1.txt"
    [ -n "$input2" ] && place "$input2" "$base/TB/input2.txt"
fi

"$here/script_to_patch.sh" "$case" > "$work/case.pd"

checks=(--script-host "$script_host" --script "$case" ${passed[@]+"${passed[@]}"})
[ -z "$expected" ] && [ -f "${case%.script}.expected" ] && expected=${case%.script}.expected
if [ -n "$expected" ]; then
    awk -v base="$base" 'base == "" { print; next }
        { out = ""; rest = $0
          while ((i = index(rest, "$BASE")) > 0) {
              out = out substr(rest, 1, i - 1) base; rest = substr(rest, i + 5) }
          print out rest }' "$expected" > "$work/$(basename "$expected")"
    checks+=(--expected "$work/$(basename "$expected")")
fi
for pattern in ${require[@]+"${require[@]}"}; do
    checks+=(--require "$pattern")
done
for pattern in ${forbid[@]+"${forbid[@]}"}; do
    checks+=(--forbid "$pattern")
done
bash "$here/run_patch.sh" --pd "$pd" --path "$module_dir" \
    --open "$work/case.pd" "${checks[@]}" > "$work/result.txt" ||
    { cat "$work/result.txt"; exit 1; }
echo "ok: $(basename "$case") ($(sed -n 's/^ok: //p' "$work/result.txt"))"
