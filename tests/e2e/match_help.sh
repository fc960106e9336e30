#!/usr/bin/env bash
# [kalvern.match]'s help patch in the real headless Pd, used as a user uses
# it: right-click -> Help on a box opens it, a click on each gesture's
# control lights the light of its own object
# only; in [pd takes-from-arrays] the arrays' takes handed over give a
# match, and so do two takes recorded with the slider.  The clicks reach
# the help's controls and [print]s watch its objects' outlets for the run
# (run_patch.sh --reach and --tap): the help itself has no hook.  The
# console must be exactly what those outlets send: no other line, no error.
#   match_help.sh --pd PD --path FOLDER [--help PATCH]
# PATCH (default FOLDER/kalvern.match-help.pd) finds the module in FOLDER.
set -euo pipefail

pd=pd folder= help=
while [ $# -gt 0 ]; do
    case $1 in
        --pd) pd=$2 ;;
        --path) folder=$2 ;;
        --help) help=$2 ;;
        *) echo "match_help: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
[ -n "$folder" ] || { echo "match_help: no --path" >&2; exit 2; }
help=${help:-$folder/kalvern.match-help.pd}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# a label's blanks are "\ " in the file: ".." stands for the two characters
bng='obj [0-9]+ [0-9]+ bng '
main=(--reach "one::^$bng.* play..gesture..1 " --reach "two::^$bng.* play..gesture..2 "
      --tap "left-reference::2:^obj [0-9]+ [0-9]+ kalvern.match, f 30$"
      --tap "right-reference::2:^obj [0-9]+ [0-9]+ kalvern.match wave1.txt wave2.txt$"
      # the first light on the main canvas is the left object's; the
      # right one's stands in the right column
      --tap "left-light::0:^$bng.* match! "
      --tap "right-light::0:^obj 5[0-9][0-9] [0-9]+ bng .* match! ")
arrays=(--reach "use:takes-from-arrays:^msg [0-9]+ [0-9]+ use the arrays$"
        --tap "arrays-reference:takes-from-arrays:2:^obj [0-9]+ [0-9]+ kalvern.match$"
        --tap "arrays-light:takes-from-arrays:0:^$bng.* match! ")
run() { # run EXPECTED-LINES... -- RUN_PATCH-OPTIONS...
    local lines=()
    while [ "$1" != -- ]; do lines+=("$1"); shift; done
    shift
    printf '%s\n' "${lines[@]}" > "$work/expected.txt"
    bash "$here/run_patch.sh" --pd "$pd" --path "$folder" --open "$help" "$@" \
        --send "pd quit" --expected "$work/expected.txt"
}

echo "- right-click -> Help on a box of it opens this help"
# Pd's popup menu sends done-popup 2 (Help) with the place clicked; a box
# sent to the help's canvas then finds it, where a missing help makes Pd
# print an error for each
printf '#N canvas 0 0 300 200 12;\n#X obj 10 10 kalvern.match;\n' > "$work/box.pd"
bash "$here/run_patch.sh" --pd "$pd" --path "$folder" --open "$work/box.pd" \
    --send "pd-box.pd done-popup 2 15 15" \
    --send "pd-kalvern.match-help.pd obj 0 0 print opened" --send "pd quit"

echo "- each gesture's control lights its own object's light"
run "left-reference: 36" "right-reference: 23" "left-light: bang" \
    "left-reference: 36" "right-reference: 23" "right-light: bang" -- \
    "${main[@]}" --send "one bang" --send "two bang"

echo "- the arrays' takes, handed over, match gesture 2"
run "arrays-reference: 23" "arrays-reference: 23" "arrays-light: bang" -- \
    "${arrays[@]}" --reach "two:takes-from-arrays:^$bng.* play..gesture..2 " \
    --send "use bang" --send "two bang"

echo "- two takes recorded with the slider, then the same gesture, match"
# a ramp recorded twice: equal takes, reference 0; played again after 41
# other values, the window holds it as recorded when it has moved in whole
gesture=() lead_in=()
for n in $(seq 0 199); do gesture+=(--send "slider $((n / 2))"); done
for _ in $(seq 41); do lead_in+=(--send "slider 100"); done
run "arrays-reference: 0" "arrays-light: bang" -- "${arrays[@]}" \
    --reach "slider:takes-from-arrays:^obj [0-9]+ [0-9]+ hsl " \
    --reach "take1:takes-from-arrays:^msg [0-9]+ [0-9]+ record take 1$" \
    --reach "take2:takes-from-arrays:^msg [0-9]+ [0-9]+ record take 2$" \
    --send "take1 bang" "${gesture[@]}" --send "take2 bang" "${gesture[@]}" \
    --send "use bang" "${lead_in[@]}" "${gesture[@]}"
echo "ok: the help of kalvern.match"
