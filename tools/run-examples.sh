#!/usr/bin/env bash
# The main job: builds kalvern and runs it in the real headless Pd on the
# shipped examples: a bang posts the reference total of TB/input1.txt and
# TB/input2.txt, then the recorded gesture stream examples/stream.txt plays
# into the second inlet, filling the window, failing to match while the
# gesture moves in, and matching once it is there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" "$root/build" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$root"
tests/e2e/script_to_patch.sh examples/demo.script > "$work/demo.pd"
timeout 120 pd -noprefs -nogui -nosound -nomidi -batch -stderr \
    -path "$root/build" -open "$work/demo.pd"
