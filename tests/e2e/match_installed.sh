#!/usr/bin/env bash
# [kalvern.match] created as its help and the README tell a user to, with
# the kalvern/ folder installed where Pd looks by itself
# (~/.local/lib/pd/extra, under a HOME of this run's own): as
# [kalvern/kalvern.match] with the default takes, and as [kalvern.match]
# with its takes named, after [declare -path kalvern], which also finds
# those files in kalvern/.  Each plays the last 201 values of a gesture's
# stream after a bang, one comparison, and its three outlets go to [print]:
# the reference, then the total and the verdict of the match.
#   match_installed.sh --pd PD --folder KALVERN_FOLDER [--launcher "CMD ARGS"]
set -euo pipefail

pd=pd folder= launcher=()
while [ $# -gt 0 ]; do
    case $1 in
        --pd) pd=$2 ;;
        --folder) folder=$2 ;;
        --launcher) launcher=(--launcher "$2") ;;
        *) echo "match_installed: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
[ -d "$folder" ] || { echo "match_installed: no --folder" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME/.local/lib/pd/extra"
cp -R "$folder" "$HOME/.local/lib/pd/extra/kalvern"

# case NAME STREAM BOX [DECLARE]: a patch that bangs BOX and plays the
# stream's last 201 values into it, then one more, which a match drops
case_patch() {
    local name=$1 stream=$2 box=$3 declare=${4:-}
    local values
    values=$(tail -n 201 "$folder/$stream" | tr -d '\r' | paste -s -d, | sed 's/,/ \\, /g')
    {
        echo '#N canvas 0 0 400 300 10;'
        if [ -n "$declare" ]; then echo "#X declare -path $declare;"; fi
        echo '#X obj 10 10 loadbang;'
        echo '#X obj 10 30 t b b b;'
        echo "#X obj 10 60 $box;"
        echo "#X obj 10 90 print $name-verdict;"
        echo "#X obj 120 90 print $name-total;"
        echo "#X obj 230 90 print $name-reference;"
        echo '#X msg 60 40 bang;'
        echo "#X msg 110 40 $values \\, 1;"
        echo '#X msg 160 40 \; pd quit;'
        echo '#X connect 0 0 1 0;'
        # right to left: the bang, the values, then quit
        echo '#X connect 1 0 8 0;'
        echo '#X connect 1 1 7 0;'
        echo '#X connect 1 2 6 0;'
        echo '#X connect 2 0 3 0;'
        echo '#X connect 2 1 4 0;'
        echo '#X connect 2 2 5 0;'
        echo '#X connect 6 0 2 0;'
        echo '#X connect 7 0 2 0;'
        [ -z "$declare" ] || echo "#X obj 10 130 declare -path $declare;"
    } > "$work/$name.pd"
}
run() { # run NAME EXPECTED-LINES...
    local name=$1
    shift
    printf '%s\n' "$@" > "$work/$name.expected"
    bash "$here/run_patch.sh" --pd "$pd" ${launcher[@]+"${launcher[@]}"} \
        --open "$work/$name.pd" --expected "$work/$name.expected"
}

echo "- [kalvern/kalvern.match]: the default takes, the shipped gesture"
case_patch prefixed stream.txt kalvern/kalvern.match
run prefixed "prefixed-reference: 36" "prefixed-total: 36" "prefixed-verdict: 1"

echo "- [declare -path kalvern], [kalvern.match wave1.txt wave2.txt]: the wave"
case_patch declared wave-stream.txt "kalvern.match wave1.txt wave2.txt" kalvern
run declared "declared-reference: 23" "declared-total: 23" "declared-verdict: 1"
echo "ok: [kalvern.match] created as its help says"
