#!/usr/bin/env bash
# The help patch's recorder, used as its text tells: 200 values of a gesture
# recorded with Pd's own objects and written as a take, newest first; with
# that take as both sample files, the same gesture played live into
# [kalvern] matches it exactly.
#
#   record_take.sh --pd PD --help HELP --module-dir DIR --base DIR
#                  --script-host EXE
# The module in DIR reads its sample files from BASE/TB; the host stand-in
# reads the same ones.
set -euo pipefail

pd=pd help= module_dir= base= script_host=
while [ $# -gt 0 ]; do
    case $1 in
        --pd) pd=$2 ;;
        --help) help=$2 ;;
        --module-dir) module_dir=$2 ;;
        --base) base=$2 ;;
        --script-host) script_host=$2 ;;
        *) echo "record_take: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done

here=$(cd "$(dirname "$0")" && pwd)
# the examples folder, shared as run_case.sh says, held to the end
mkdir -p "$base"
exec 9> "$base/.lock"
flock 9
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# a copy, so that its [kalvern] is the one in DIR and not one beside HELP;
# the help asks kalvern-takes.pd beside it which takes a bang reads, and
# kalvern-user-takes.pd where its recorder writes
cp "$help" "$work/kalvern-help.pd"
cp "$(dirname "$help")"/kalvern-{takes,user-takes}.pd "$work/"

# a gesture that rises ever faster: played backwards it would not match
gesture() { awk 'BEGIN { for (k = 1; k <= 250; k++) printf "%g\n", k * k / 100 + 0.25 }'; }
sends=()
while read -r v; do sends+=(--send "kalvern-record $v"); done < <(gesture)

echo "- 250 values into the recorder, the take written"
bash "$here/run_patch.sh" --pd "$pd" --path "$module_dir" \
    --open "$work/kalvern-help.pd" "${sends[@]}" \
    --send "kalvern-take write -c take.txt" --send "pd quit"
gesture | head -200 | tac > "$work/expected-take.txt"
if ! diff -u "$work/expected-take.txt" "$work/take.txt" > "$work/diff.txt"; then
    echo "FAIL: the take is not the first 200 values, newest first:"
    head -20 "$work/diff.txt"
    exit 1
fi

echo "- the take as both sample files; the gesture played live matches it"
mkdir -p "$base/TB"
# removed first: a copy into a FIFO a killed case left there would wait,
# and a case that reads a folder in a take's place leaves one there
rm -rf "$base/TB/input1.txt" "$base/TB/input2.txt"
cp "$work/take.txt" "$base/TB/input1.txt"
cp "$work/take.txt" "$base/TB/input2.txt"
# one value ahead of the gesture: the 201st value makes the first comparison
{
    echo create
    echo bang 0
    echo ratio_A 0 0
    gesture | head -200 | sed 's/^/ratio_A 0 /'
} > "$work/live.script"
sends=()
while read -r event object value; do
    [ "$event" = ratio_A ] && sends+=(--send "kalvern-help-live $value")
done < "$work/live.script"
bash "$here/run_patch.sh" --pd "$pd" --path "$module_dir" \
    --open "$work/kalvern-help.pd" \
    --reach "kalvern-help-bang::^msg [0-9]+ [0-9]+ bang$" \
    --reach "kalvern-help-live::^floatatom .* live" \
    --send "kalvern-help-bang bang" "${sends[@]}" \
    --send "pd quit" --script-host "$script_host" --script "$work/live.script" \
    --require '^Incoming Signal Matches Stored Signal\. comparValue is 0\.000000 and lcpValue is 0\.000000$'
echo "ok: a take recorded in Pd"
