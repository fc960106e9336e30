#!/usr/bin/env bash
# pd under valgrind memcheck for end-to-end cases: the shipped stream
# (filling, comparisons, a match, values after it, a second bang) and the
# deletion case (a missing sample file, objects freed by Pd mid-patch), and
# [kalvern.match]'s: a match that bangs back, every error, a deletion.
# Fails on any invalid read or write, use of an uninitialised value or bad
# free anywhere in pd, and on any lost block that the module allocated or
# whose allocation passed through it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build
echo "valgrind: pd under memcheck for five real-Pd cases"
"$root/tools/setup.sh" "$build" >/dev/null
work=$(mktemp -d)
e2e=$root/tests/e2e

memcheck() { # memcheck NAME RUNNER options...: run_case.sh or run_match_cases.sh
    local name=$1 runner=$2 log=$work/$1.log
    shift 2
    echo "memcheck: $name"
    # Pd frees no patch when it quits, so blocks still reachable then are
    # Pd's; lost ones are looked at below
    if ! bash "$runner" --pd pd "$@" --launcher "valgrind \
        --tool=memcheck --error-exitcode=99 --track-origins=yes \
        --leak-check=full --show-leak-kinds=definite,indirect,possible \
        --errors-for-leak-kinds=none --log-file=$log" ||
        ! grep -q "ERROR SUMMARY: 0 errors" "$log"; then
        echo "FAIL: memcheck ($log):"
        grep -v -E '^==[0-9]+== (Memcheck|Copyright|Using|Command|$)' "$log" |
            head -60
        exit 1
    fi
    # a loss record runs from its "are ... lost" line to the blank one
    local lost
    lost=$(awk '/are (definitely|indirectly|possibly) lost/ { keep = 1 }
        keep { record = record $0 "\n" }
        keep && /^==[0-9]+== *$/ { if (record ~ /kalvern|klv/) printf "%s", record
                                   keep = 0; record = "" }' "$log")
    if [ -n "$lost" ]; then
        echo "FAIL: memory lost through the module:"; echo "$lost" | head -60
        exit 1
    fi
    grep -E "(definitely|indirectly|possibly) lost:|ERROR SUMMARY" "$log" |
        sed 's/^==[0-9]*== */  /'
    rm -f "$log"
}

memcheck stream_matches "$e2e/run_case.sh" --module-dir "$build" \
    --script-host "$build/tests/script_host" --case "$e2e/cases/match-stream.script"
memcheck delete_objects "$e2e/run_case.sh" --module-dir "$build/e2e/module" \
    --script-host "$build/tests/script_host_e2e" --case "$e2e/cases/delete.script" \
    --base "$build/e2e samples" --input1 none --input2 "$e2e/fixtures/spike10.txt"
for case in reentrant errors delete; do
    memcheck "match_$case" "$e2e/match/run_match_cases.sh" --modules "$build" \
        "$case"
done
rmdir "$work"
