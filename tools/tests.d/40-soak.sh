#!/usr/bin/env bash
# Soak in the real headless Pd, short form: 50,000 values into four objects
# and a bang every 5,000 (tools/soak.py; the full run of 1,000,000 values is
# its default).  Fails on any console line the states do not allow, on any
# difference from the host stand-in, and on any growth of pd's memory.
#   SOAK_VALUES, SOAK_BANG_EVERY  the length of the run and of each take
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
echo "soak: ${SOAK_VALUES:-50000} values into four [kalvern] in the real Pd, checked against the host stand-in"
"$root/tools/setup.sh" "$root/build" >/dev/null
python3 "$root/tools/soak.py" --build "$root/build" \
    --values "${SOAK_VALUES:-50000}" --bang-every "${SOAK_BANG_EVERY:-5000}"
