#!/usr/bin/env bash
# Every test that runs the real Pd, in Pd 0.55.2 and its pd64 from Debian 12's
# bookworm-backports (unpacked under the build folder by tools/fetch-pd.sh),
# beside the machine's Pd 0.53.1 that the main CTest run uses.  Each Pd
# gets a build folder of its own, configured with that Pd as PD_EXECUTABLE
# and its headers as PD_INCLUDE_DIR, so that the suite itself is the same.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
echo "70-pd-versions: the real-Pd tests in Pd 0.55.2 (fetched from bookworm-backports)"
pd_root=$("$root/tools/fetch-pd.sh" "$root/build/pd-0.55.2")

# the tests that run pd: the end-to-end cases, the help patch, the demo,
# kalvern-tool against Pd, the installed folder and the package
real_pd='^(e2e|pd|tool\.pd|install|package)\.'

run_suite() { # run_suite BUILD PD [cmake options...]
    local build=$1 pd=$2
    shift 2
    "$root/tools/setup.sh" "$build" -DPD_EXECUTABLE="$pd" \
        -DPD_INCLUDE_DIR="$pd_root/usr/include/pd" "$@" > /dev/null
    local version
    version=$(timeout 20 "$pd" -version 2>&1 | head -1)
    echo "-- $version"
    # the unpacked Pd finds its own lib folder beside its binary, and
    # never the machine's Pd's
    local probe=$build/lib-folder
    mkdir -p "$probe"
    printf '#N canvas 0 0 200 100 10;\n#X obj 10 10 no-such-object;\n' > "$probe/probe.pd"
    timeout 60 "$pd" -nrt -noprefs -nogui -nosound -nomidi -batch -stderr -verbose \
        -open "$probe/probe.pd" -send "pd quit" 2> "$probe/pd.txt" || true
    if ! grep -q "tried $pd_root/usr/lib/puredata/extra/" "$probe/pd.txt" ||
        grep -q "tried /usr/lib/puredata/" "$probe/pd.txt"; then
        echo "FAIL: $pd does not search its own lib folder $pd_root/usr/lib/puredata:"
        grep "tried .*extra" "$probe/pd.txt" | head -5
        exit 1
    fi
    ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" \
        -R "$real_pd"
}

run_suite "$root/build-pd-0.55" "$pd_root/usr/bin/puredata"
# the double-precision module in pd64, against the single-precision host
# stand-in and transcripts: every line the same
run_suite "$root/build-pd64" "$pd_root/usr/bin/puredata64" -DKALVERN_PD_FLOATSIZE=64
