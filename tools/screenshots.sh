#!/usr/bin/env bash
# Screenshots of the help patches, their sub-patches and the demo as a user sees
# them in Pd's GUI, on a virtual screen of 1366 x 768: one PNG per window in
# OUT, and a line per window with its size and place, saying where one
# does not fit the screen with a window manager's title bar above it.  Look at them after editing a patch: boxes that
# overlap, lines through text, windows too big.  A tool, not a test.
#   tools/screenshots.sh [OUT]      (default build/screenshots)
# Needs xvfb, puredata-gui, imagemagick, x11-utils and xdotool.  The help
# and the demo are those a user gets: the kalvern/ folder of build/
# (tools/setup.sh --main builds it) installed into a scratch folder, under
# a scratch HOME; the last pictures show them with the user's own takes in
# place.  It also writes the README's pictures, docs/help-patch.png,
# docs/pd-window-match.png and docs/match-help-patch.png: run it again
# whenever a patch changes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/screenshots}
docs=$root/docs
build=$root/build
screen_w=1366 screen_h=768
# no window manager runs here: a window fits with room for a title bar
title_bar=32

missing=()
for tool in Xvfb pd-gui import xwininfo xdotool; do
    command -v "$tool" > /dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "screenshots: missing ${missing[*]}; as root:" >&2
    echo "  apt-get install -y xvfb puredata-gui imagemagick x11-utils xdotool" >&2
    exit 1
fi
"$root/tools/setup.sh" --main "$build" > /dev/null
mkdir -p "$out"
scratch=$(mktemp -d)
cmake --install "$build" --prefix "$scratch" > /dev/null
folder=$scratch/kalvern
export HOME=$scratch/home
mkdir -p "$HOME"

# a display of our own
display=
for n in $(seq 90 120); do
    [ -e "/tmp/.X$n-lock" ] || { display=:$n; break; }
done
[ -n "$display" ] || { echo "screenshots: no free X display" >&2; exit 1; }
Xvfb "$display" -screen 0 ${screen_w}x${screen_h}x24 -nolisten tcp 2> /dev/null &
xvfb=$!
pd_pid=
cleanup() {
    [ -n "$pd_pid" ] && kill "$pd_pid" 2> /dev/null || true
    kill "$xvfb" 2> /dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 50); do xwininfo -root > /dev/null 2>&1 && break; sleep 0.1; done

window() { # window TITLE: the id of the window whose title starts so
    local id=
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "^$1( |$)" | head -1) || true
        [ -n "$id" ] && break
        sleep 0.1
    done
    echo "$id"
}

shoot() { # shoot NAME TITLE [SETTLE]: the window whose title starts with
    # TITLE, SETTLE seconds (0.5) after it is raised
    local name=$1 title=$2 settle=${3:-0.5} id geometry x y w h fits=fits
    id=$(window "$title")
    [ -n "$id" ] || { echo "$name: no window \"$title\" opened"; return; }
    xdotool windowraise "$id"
    sleep "$settle"
    geometry=$(xwininfo -id "$id")
    x=$(sed -n 's/.*Absolute upper-left X: *//p' <<< "$geometry")
    y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<< "$geometry")
    w=$(sed -n 's/.*Width: *//p' <<< "$geometry")
    h=$(sed -n 's/.*Height: *//p' <<< "$geometry")
    [ $((x + w)) -le $screen_w ] && [ $((y + h + title_bar)) -le $screen_h ] ||
        fits="DOES NOT FIT ${screen_w}x${screen_h} with a title bar of $title_bar"
    import -window "$id" "$out/$name.png"
    echo "$name.png: ${w}x${h} at +$x+$y, $fits"
}

open_pd() { # open_pd PATCH
    pd -nrt -noprefs -nosound -nomidi -path "$folder" -open "$1" > /dev/null 2>&1 &
    pd_pid=$!
}
close_pd() {
    kill "$pd_pid"
    wait "$pd_pid" 2> /dev/null || true
    pd_pid=
    # its GUI goes a moment later: the next Pd's windows are its own
    for _ in $(seq 50); do
        [ -z "$(xdotool search --onlyvisible --name . 2> /dev/null)" ] && break
        sleep 0.1
    done
}

session() { # session PATCH NAME:TITLE[:SUBPATCH]...: one Pd, its windows
    local patch=$1 sends=() entry
    shift
    for entry in "$@"; do
        IFS=: read -r _ _ sub <<< "$entry"
        [ -n "$sub" ] && sends+=(-send "pd-$sub vis 1")
    done
    pd -nrt -noprefs -nosound -nomidi -path "$folder" -open "$patch" \
        ${sends[@]+"${sends[@]}"} > /dev/null 2>&1 &
    pd_pid=$!
    for entry in "$@"; do
        IFS=: read -r name title _ <<< "$entry"
        shoot "$name" "$title"
    done
    close_pd
}

help=$folder/kalvern-help.pd demo=$folder/kalvern-demo.pd
session "$help" help:kalvern-help.pd
for sub in reference console-lines play-a-gesture record-a-gesture META; do
    session "$help" "$sub:$sub:$sub"
done
session "$demo" demo:kalvern-demo.pd player:player:player

# A user's click on a labelled control on a help's main canvas.
click() { # click PATCH LABEL: in the Pd that opened PATCH
    local patch=$1 label=$2 id box_x box_y canvas_y
    id=$(window "$(basename "$patch")")
    read -r box_x box_y < <(sed -n \
        "s/^#X obj \([0-9]*\) \([0-9]*\) bng .* ${label// /\\\\ } .*/\1 \2/p" "$patch")
    # the canvas sits below the window's menu bar (the lowest child window)
    canvas_y=$(xwininfo -id "$id" -tree | sed -n 's/.*x[0-9]*+0+\([0-9]*\) .*/\1/p' | sort -n | tail -1)
    xdotool windowraise "$id"
    sleep 0.5
    xdotool mousemove --window "$id" $((box_x + 10)) $((box_y + ${canvas_y:-0} + 10)) click 1
}
# The example's control on kalvern's help, and the verdicts it brings to
# the Pd window.
click_play() { # click_play NAME: the Pd window after the click
    open_pd "$help"
    click "$help" "play the recorded gesture"
    sleep 1.5
    shoot "$1" Pd
    shoot "$1-help" kalvern-help.pd
    close_pd
}
click_play verdict

# [kalvern.match]'s help and its sub-patches, and the help as a click on
# each gesture's control leaves it: the light that flashed still lit, the
# numbers the outlets sent
match_help=$folder/kalvern.match-help.pd
session "$match_help" match-help:kalvern.match-help.pd
for sub in reference play-a-gesture takes-from-arrays recorder META; do
    session "$match_help" "match-$sub:$sub:$sub"
done
for gesture in 1 2; do
    open_pd "$match_help"
    click "$match_help" "play gesture $gesture"
    # within the half second that the light stays lit
    shoot "match-gesture-$gesture" kalvern.match-help.pd 0.15
    close_pd
done

# the README's pictures, without the time of the run, so that an unchanged
# picture stays the same file
for picture in help:help-patch verdict:pd-window-match \
    match-gesture-1:match-help-patch; do
    convert "$out/${picture%%:*}.png" -strip \
        -define png:exclude-chunks=date,time "$docs/${picture#*:}.png"
done

# the user's own takes in place: the help and the demo say so
takes=$HOME/Documents/Pd/kalvern/TB
mkdir -p "$takes"
# take 1 of the examples twice: a pair the shipped gesture does not match
cp "$folder/TB/input1.txt" "$takes/input1.txt"
cp "$folder/TB/input1.txt" "$takes/input2.txt"
click_play own-takes
session "$demo" own-takes-demo:kalvern-demo.pd
echo "screenshots: in $out; the README's in $docs"
