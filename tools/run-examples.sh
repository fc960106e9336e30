#!/usr/bin/env bash
# The main job: builds kalvern (installing what building and running it
# needs) and plays its demo patch in the real headless Pd on the shipped
# examples: a bang posts the reference total of TB/input1.txt and
# TB/input2.txt, then the recorded gesture stream examples/stream.txt plays
# into the second inlet, filling the window, failing to match while the
# gesture moves in, and matching once it is there.  The same patch, opened
# in Pd with a window, plays it for a user.  Then the same stream, and the
# second example gesture's, play into [kalvern.match], which says what its
# outlets sent.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" --main "$root/build"

cd "$root"
echo "playing examples/kalvern-demo.pd in headless Pd:"
# the demo plays at load; the patch beside it quits Pd after the last value
timeout 120 pd -nrt -noprefs -nogui -nosound -nomidi -batch -stderr \
    -path "$root/build" -open examples/kalvern-demo.pd \
    -open tools/quit-after-demo.pd
echo "playing the shipped streams into [kalvern.match] in headless Pd:"
timeout 120 pd -nrt -noprefs -nogui -nosound -nomidi -batch -stderr \
    -path "$root/build" -open tools/play-match.pd
