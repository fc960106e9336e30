#!/usr/bin/env bash
# The four libFuzzer targets (clang, AddressSanitizer, UndefinedBehavior-
# Sanitizer), side by side, each for FUZZ_SECONDS (default 30), each
# starting from its committed seeds in fuzz/corpus and from what earlier runs
# in the same build folder kept.  Any finding fails the run; libFuzzer keeps
# the input that caused it in BUILD/findings/TARGET/.
#   FUZZ_SECONDS  seconds per target     FUZZ_BUILD  build folder
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-30}

# target and the longest input worth trying: a sample file well past 200
# pieces, exactly two signals of floats, a few hundred host events
targets=(sample_file:8192 warp_engine:1600 host_events:512 match_events:512)
echo "fuzz: building the four libFuzzer targets in $(basename "$build"), then $seconds s each, side by side"

"$root/tools/setup.sh" "$root/build" >/dev/null # the packages, clang among them
# only the fuzz targets: in this build the libraries they share are
# instrumented, and nothing else links the fuzzer's runtime
cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DKALVERN_FUZZ=ON \
    -DKALVERN_BUILD_TESTS=OFF >/dev/null
names=()
for entry in "${targets[@]}"; do names+=("fuzz_${entry%%:*}"); done
cmake --build "$build" -j "$(nproc)" --target "${names[@]}" >/dev/null
pids=()
for entry in "${targets[@]}"; do
    target=${entry%%:*}
    mkdir -p "$build/corpus/$target" "$build/findings/$target"
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" \
        -max_len="${entry##*:}" -timeout=30 -print_final_stats=1 \
        -artifact_prefix="$build/findings/$target/" \
        "$build/corpus/$target" "$root/fuzz/corpus/$target" \
        > "$build/fuzz-$target.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    target=${targets[$i]%%:*}
    log=$build/fuzz-$target.log
    status=0
    wait "${pids[$i]}" || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    if [ $status -ne 0 ]; then
        failed=1
        echo "FAIL: fuzz_$target exited with $status after ${runs:-?} runs:"
        grep -E -A12 'ERROR|broken:|runtime error|==[0-9]+==' "$log" | head -40
        ls "$build/findings/$target"
    else
        echo "fuzz_$target: ${runs:-?} runs in ${seconds} s, no finding"
    fi
done
exit $failed
