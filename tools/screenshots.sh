#!/usr/bin/env bash
# Screenshots of the help patch, its sub-patches and the demo as a user sees
# them in Pd's GUI, on a virtual screen of 1366 x 768: one PNG per window in
# OUT, and a line per window with its size and place, saying where one
# does not fit the screen with a window manager's title bar above it.  Look at them after editing a patch: boxes that
# overlap, lines through text, windows too big.  A tool, not a test.
#   tools/screenshots.sh [OUT]      (default build/screenshots)
# Needs xvfb, puredata-gui, imagemagick, x11-utils and xdotool.  The help
# and the demo are those a user gets: the kalvern/ folder of build/
# (tools/setup.sh --main builds it) installed into a scratch folder, under
# a scratch HOME; the last pictures show them with the user's own takes in
# place.  It also writes the README's two pictures, docs/help-patch.png and
# docs/pd-window-match.png: run it again whenever a patch changes.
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

shoot() { # shoot NAME TITLE: the window whose title starts with TITLE
    local name=$1 title=$2 id geometry x y w h fits=fits
    id=$(window "$title")
    [ -n "$id" ] || { echo "$name: no window \"$title\" opened"; return; }
    xdotool windowraise "$id"
    sleep 0.5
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
    kill "$pd_pid"
    wait "$pd_pid" 2> /dev/null || true
    pd_pid=
}

help=$folder/kalvern-help.pd demo=$folder/kalvern-demo.pd
session "$help" help:kalvern-help.pd
for sub in reference console-lines play-a-gesture record-a-gesture META; do
    session "$help" "$sub:$sub:$sub"
done
session "$demo" demo:kalvern-demo.pd player:player:player

# A user's click on the example's control on the main canvas, and the
# verdicts it brings to the Pd window.
click_play() { # click_play NAME: the Pd window after the click
    pd -nrt -noprefs -nosound -nomidi -path "$folder" -open "$help" \
        > /dev/null 2>&1 &
    pd_pid=$!
    local id box_x box_y canvas_y
    id=$(window kalvern-help.pd)
    read -r box_x box_y < <(sed -n \
        's/^#X obj \([0-9]*\) \([0-9]*\) bng .* play\\ the\\ recorded\\ gesture .*/\1 \2/p' "$help")
    # the canvas sits below the window's menu bar (the lowest child window)
    canvas_y=$(xwininfo -id "$id" -tree | sed -n 's/.*x[0-9]*+0+\([0-9]*\) .*/\1/p' | sort -n | tail -1)
    xdotool windowraise "$id"
    sleep 0.5
    xdotool mousemove --window "$id" $((box_x + 10)) $((box_y + ${canvas_y:-0} + 10)) click 1
    sleep 1.5
    shoot "$1" Pd
    shoot "$1-help" kalvern-help.pd
    kill "$pd_pid"
    wait "$pd_pid" 2> /dev/null || true
    pd_pid=
}
click_play verdict
# the README's pictures, without the time of the run, so that an unchanged
# picture stays the same file
for picture in help:help-patch verdict:pd-window-match; do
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
