#!/usr/bin/env bash
# Every test: installs what is missing, builds, and runs CTest (unit tests
# with the host stand-in, end-to-end tests in the real headless Pd).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j "$(nproc)"

# Further stages (other builds, longer checks), in the order of their names.
for stage in "$root"/tools/tests.d/*.sh; do
    [ -e "$stage" ] || continue
    echo "== $(basename "$stage")"
    bash "$stage"
done
