#!/usr/bin/env bash
# Real-host throughput: one [kalvern] in the real headless Pd takes a bang
# (the shipped examples as reference) and then COUNT ratio_A values (100000
# by default) into its second inlet, made inside Pd by an [until] loop;
# [realtime] times the loop and the console goes to /dev/null.  Prints the
# values per second for two streams: a ramp from 20 to 119.5 in steps of 0.5
# (the range of the examples), and whole numbers, a ramp from 0 to 1023 (a
# 10-bit sensor read over a serial port).  Neither matches the reference,
# so every value after the first 200 makes a comparison; a short run of
# each with the console kept checks that first.
#   tools/throughput.sh [COUNT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-100000}
"$root/tools/setup.sh" "$root/build" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# stream NAME: the ramp's period, step and start
stream() {
    case $1 in
    decimals) echo 200 0.5 20 ;;
    whole) echo 1024 1 0 ;;
    esac
}

patch() { # patch COUNT RESULT-FILE PERIOD STEP START > patch.pd
    cat <<PATCH
#N canvas 0 0 700 500 12;
#X obj 10 10 loadbang;
#X obj 10 40 t b b b b;
#X obj 10 400 kalvern;
#X msg 200 80 $1;
#X obj 200 110 until;
#X obj 200 140 f;
#X obj 250 140 + 1;
#X obj 200 170 mod $3;
#X obj 200 200 * $4;
#X obj 400 80 realtime;
#X obj 400 110 t b f;
#X msg 450 140 add \\\$1 \\, write $2 cr;
#X obj 450 170 textfile;
#X msg 400 200 \\; pd quit;
#X obj 200 230 + $5;
#X connect 0 0 1 0;
#X connect 1 3 2 0;
#X connect 1 2 9 0;
#X connect 1 1 3 0;
#X connect 3 0 4 0;
#X connect 4 0 5 0;
#X connect 5 0 6 0;
#X connect 6 0 5 1;
#X connect 5 0 7 0;
#X connect 7 0 8 0;
#X connect 8 0 14 0;
#X connect 14 0 2 1;
#X connect 1 0 9 1;
#X connect 9 0 10 0;
#X connect 10 1 11 0;
#X connect 11 0 12 0;
#X connect 10 0 13 0;
PATCH
}

run_pd() { # run_pd PATCH (stderr is the caller's)
    timeout 600 pd -nrt -noprefs -nogui -nosound -nomidi -batch -stderr \
        -path "$root/build" -open "$1"
}

for name in decimals whole; do
    # the check: 1000 values, the console kept
    # shellcheck disable=SC2046
    patch 1000 "$work/check.txt" $(stream $name) > "$work/check.pd"
    run_pd "$work/check.pd" 2> "$work/check.err"
    compared=$(grep -c '^Signal NO Match' "$work/check.err" || true)
    if grep -q '^Incoming Signal Matches' "$work/check.err" || [ "$compared" -ne 800 ]; then
        echo "throughput: the check run of the $name stream did not compare every value (800 expected, $compared seen)" >&2
        exit 1
    fi

    # shellcheck disable=SC2046
    patch "$count" "$work/elapsed.txt" $(stream $name) > "$work/timed.pd"
    run_pd "$work/timed.pd" 2> /dev/null
    ms=$(tr -d ';' < "$work/elapsed.txt")
    awk -v n="$count" -v ms="$ms" -v name="$name" 'BEGIN {
        printf "%-8s %d ratio_A values in %.1f ms in the real Pd: %.0f values/s, %.1f us per value\n",
            name, n, ms, n / (ms / 1000), ms * 1000 / n }'
done
