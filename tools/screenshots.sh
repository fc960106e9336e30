#!/usr/bin/env bash
# Screenshots of the help patch, its sub-patches and the demo as a user sees
# them in Pd's GUI, on a virtual screen of 1366 x 768: one PNG per window in
# OUT, and a line per window with its size and place, saying where one
# does not fit the screen.  Look at them after editing a patch: boxes that
# overlap, lines through text, windows too big.  A tool, not a test.
#   tools/screenshots.sh [OUT]      (default build/screenshots)
# Needs xvfb, puredata-gui, imagemagick, x11-utils and xdotool; the help
# and the demo come from build/ (tools/setup.sh --main builds them).
# It also writes the README's two pictures, docs/help-patch.png and
# docs/pd-window-match.png, from a kalvern/ folder installed as a user
# installs it: run it again whenever a patch changes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/screenshots}
build=$root/build
docs=$root/docs
screen_w=1366 screen_h=768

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
installed=$(mktemp -d)
cmake --install "$build" --prefix "$installed" > /dev/null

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
    rm -rf "$installed"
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
    [ $((x + w)) -le $screen_w ] && [ $((y + h)) -le $screen_h ] ||
        fits="DOES NOT FIT ${screen_w}x${screen_h}"
    import -window "$id" "$out/$name.png"
    echo "$name.png: ${w}x${h} at +$x+$y, $fits"
}

folder=$build # where Pd finds [kalvern]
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

help=$build/kalvern-help.pd demo=$build/kalvern-demo.pd
session "$help" help:kalvern-help.pd
for sub in reference console-lines play-a-gesture record-a-gesture META; do
    session "$help" "$sub:$sub:$sub"
done
session "$demo" demo:kalvern-demo.pd player:player:player

# A user's click on the example's message box, and the verdicts it brings
# to the Pd window.
play_example() { # play_example HELP NAME
    local help=$1 name=$2 id box_x box_y canvas_y
    pd -nrt -noprefs -nosound -nomidi -path "$folder" -open "$help" \
        -send "pd-play-a-gesture vis 1" > /dev/null 2>&1 &
    pd_pid=$!
    id=$(window play-a-gesture)
    read -r box_x box_y < <(sed -n \
        's/^#X msg \([0-9]*\) \([0-9]*\) play the recorded gesture;$/\1 \2/p' "$help")
    # the canvas sits below the window's menu bar (the lowest child window)
    canvas_y=$(xwininfo -id "$id" -tree | sed -n 's/.*x[0-9]*+0+\([0-9]*\) .*/\1/p' | sort -n | tail -1)
    xdotool windowraise "$id"
    sleep 0.5
    xdotool mousemove --window "$id" $((box_x + 10)) $((box_y + ${canvas_y:-0} + 10)) click 1
    sleep 1.5
    shoot "$name" Pd
    kill "$pd_pid"
    wait "$pd_pid" 2> /dev/null || true
    pd_pid=
}
play_example "$help" verdict

# The README's pictures: a kalvern/ folder as a user installs it, and a
# home of its own, so that no takes of the one who runs this show.
folder=$installed/kalvern
export HOME=$installed/home
mkdir -p "$HOME"
session "$folder/kalvern-help.pd" readme-help:kalvern-help.pd
play_example "$folder/kalvern-help.pd" readme-match
# without the time of the run, so that an unchanged picture stays the same file
for picture in readme-help:help-patch readme-match:pd-window-match; do
    convert "$out/${picture%%:*}.png" -strip \
        -define png:exclude-chunks=date,time "$docs/${picture#*:}.png"
done
echo "screenshots: in $out; the README's in $docs"
