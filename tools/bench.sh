#!/usr/bin/env bash
# The full benchmark: builds (installing what is missing) and runs
# build/bench/kalvern_bench with enough repetitions for stable medians, then
# prints the ratios, one row per kind of input.  Extra arguments go to
# Google Benchmark, e.g. --benchmark_filter=engine; --rounds=N and
# --path=NAME (avx512, avx2, sse2, portable...) are the benchmark's own.
#   tools/bench.sh [--benchmark_... options] [--rounds=N] [--path=NAME]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" "$root/build" >/dev/null
exec "$root/build/bench/kalvern_bench" --benchmark_repetitions=9 \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 "$@"
