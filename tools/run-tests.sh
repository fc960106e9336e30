#!/usr/bin/env bash
# Every test: installs what is missing, builds, runs CTest (unit tests with
# the host stand-in, end-to-end tests in the real headless Pd), then the
# further stages in tools/tests.d/ in the order of their names.
#   tools/run-tests.sh [STAGE...]   only the stages whose names start so
#                                   (e.g. 20 50); the build and CTest always
#
# A stage prints one line saying what it does as it starts.  CTest's own
# summary lines ("100% tests passed, 0 tests failed out of 122") in its
# output are summed, less the tests CTest lists as skipped; a stage without
# one counts as one test, passed or failed by its exit status, and a stage
# that exits non-zero counts as at least one failure.  The run ends with one line "N passed, N failed" and
# exits non-zero if any failed; or, when packages are missing and this user
# can't install them, with one line "nothing ran: …" naming the command that
# installs them, and exit status 2.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
# through sudo, every build folder the stages made stays the invoking user's
trap 'rm -rf "$work"; bash "$root/tools/hand-back.sh" "$root"/build*' EXIT

passed=0 failed=0
stage() { # stage NAME COMMAND...: runs it, counts its tests; fails as it did
    local name=$1 log=$work/stage.log status p=0 f=0 counted=no start=$SECONDS
    shift
    echo "== $name"
    "$@" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    while read -r failures total; do
        p=$((p + total - failures)) f=$((f + failures)) counted=yes
    done < <(sed -n -E 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/p' "$log")
    # a test CTest skipped is in its total but passed nothing
    p=$((p - $(grep -c -E '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$log" || true)))
    if [ $counted = no ]; then
        if [ "$status" -eq 0 ]; then p=1; else f=1; fi
    elif [ "$status" -ne 0 ] && [ $f -eq 0 ]; then
        f=1
    fi
    passed=$((passed + p)) failed=$((failed + f))
    if [ "$status" -ne 0 ]; then
        echo "== $name failed (exit status $status) after $((SECONDS - start)) s"
    else
        echo "== $name: $p passed in $((SECONDS - start)) s"
    fi
    return "$status"
}

stages=()
for file in "$root"/tools/tests.d/*.sh; do
    [ -e "$file" ] || continue
    name=$(basename "$file")
    if [ $# -gt 0 ]; then
        wanted=no
        for prefix in "$@"; do
            [[ $name == "$prefix"* ]] && wanted=yes
        done
        [ $wanted = yes ] || continue
    fi
    stages+=("$file")
done

stage build bash "$root/tools/setup.sh" "$root/build"
built=$?
if [ $built -eq 2 ]; then
    # setup.sh said what is missing and built nothing: no test ran
    count=$(sed -n 's/^setup: \([0-9]* packages*\) missing.*/\1/p' "$work/stage.log")
    line=$(sed -n 's/^  \(.*apt-get install.*\)/\1/p' "$work/stage.log")
    echo "nothing ran: ${count:-packages} missing; run ${line:-the line above}, then again"
    exit 2
fi
if [ $built -eq 0 ]; then
    stage ctest bash -c 'echo "ctest: unit tests and real-Pd tests of build/"
        exec ctest --test-dir "$1" --output-on-failure -j "$(nproc)"' \
        ctest "$root/build"
    for file in ${stages[@]+"${stages[@]}"}; do
        stage "$(basename "$file")" bash "$file"
    done
else
    # every later stage needs the build: each is a failure, said so
    for name in ctest ${stages[@]+"${stages[@]}"}; do
        echo "== $(basename "$name"): not run, the build failed"
        failed=$((failed + 1))
    done
fi

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
