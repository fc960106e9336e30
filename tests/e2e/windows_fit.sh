#!/usr/bin/env bash
# Every window of the patches a user opens fits a 1366 x 768 screen with
# Pd's menu bar and a window manager's title bar (32 px each) added to the
# height its patch gives, and the first patch's own window is at most 700
# px tall with both: its bottom line stays on a laptop's screen.
#   windows_fit.sh HELP_PATCH [PATCH...]
set -euo pipefail
status=0
first=yes
for patch in "$@"; do
    awk -v first=$first -v name="$(basename "$patch")" '
        $1 == "#N" && $2 == "canvas" {
            x = $3; y = $4; w = $5; h = $6 + 64
            title = (NR == 1) ? name : name " (" $7 ")"
            if (x + w > 1366 || y + h > 768) {
                printf "FAIL: %s: %dx%d at +%d+%d does not fit 1366x768\n", title, w, h, x, y
                bad = 1
            }
            if (NR == 1 && first == "yes" && h > 700) {
                printf "FAIL: %s: %d px tall with its menu and title bars, over 700\n", title, h
                bad = 1
            }
        }
        END { exit bad }' "$patch" || status=1
    first=no
done
[ $status -ne 0 ] || echo "ok: every window fits 1366x768, the first within 700 px"
exit $status
