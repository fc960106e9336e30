#!/usr/bin/env bash
# Opens patches in the real headless Pd and checks its console: Pd must
# exit by itself in time, create every box, and print what the case
# expects.
#
#   run_patch.sh --pd PD [--path DIR]... --open PATCH... [--send MSG]...
#                [--script-host EXE --script SCRIPT] [--expected FILE]
#                [--require REGEX]... [--forbid REGEX]...
# Messages are sent after the patches are loaded; a case that does not end
# by itself sends "pd quit" last.  The console must equal, line for line,
# what the host stand-in prints for the script and the expected transcript,
# where given; with neither, no line may be an error.
set -euo pipefail

pd=pd script_host= script= expected=
paths=() opens=() sends=() require=() forbid=()
while [ $# -gt 0 ]; do
    case $1 in
        --pd) pd=$2 ;;
        --path) paths+=(-path "$2") ;;
        --open) opens+=(-open "$2") ;;
        --send) sends+=(-send "$2") ;;
        --expected) expected=$2 ;;
        --script-host) script_host=$2 ;;
        --script) script=$2 ;;
        --require) require+=("$2") ;;
        --forbid) forbid+=("$2") ;;
        *) echo "run_patch: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
[ ${#opens[@]} -gt 0 ] || { echo "run_patch: nothing to --open" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
timeout 120 "$pd" -noprefs -nogui -nosound -nomidi -batch -stderr \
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
