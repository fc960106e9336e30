#!/usr/bin/env bash
# A proxy for the speed of the arm builds, which an emulator cannot time:
# instructions executed per comparison (grid and walk), counted exactly
# under qemu-user with one instruction per translated block and every
# executed block logged, for each grid path the target has and each kind
# of input of the benchmark (qemu-arm's default processor has NEON), and
# for the sliding window's push on a full window (column "slide", one
# comparison a value: what [kalvern.match] pays; "/slide" is the fastest
# path's count over it, the tenth asked for is 10 or more).  A
# count, not a time: it weighs a division like an addition and knows
# nothing of caches or the pipeline.  The counts run side by side, one a
# processor.
#   tools/arm/proxy.sh [arm64|armv7]...    (default: both)
#   PROXY_KINDS="6 10"                     only these kinds (numbers from
#                                          kalvern_count --kinds)
# Needs the builds of tools/tests.d/60-arm.sh (build-arm64, build-armv7).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
comparisons=2
# a push's walk is as long as its window makes it: more of them
slideComparisons=40
targets=("$@")
[ $# -gt 0 ] || targets=(arm64 armv7)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# count QEMU SYSROOT PROGRAM ARGS...: instructions the program executes
count() {
    local qemu=$1 sysroot=$2
    shift 2
    "$qemu" -L "$sysroot" -singlestep -d nochain,exec -D /dev/stderr "$@" \
        2>&1 >/dev/null | grep -c '^Trace'
}
export -f count

countOf() { if [ "$1" = slide ]; then echo $slideComparisons; else echo $comparisons; fi; }

for target in "${targets[@]}"; do
    case $target in
        arm64) qemu=qemu-aarch64 paths="portable neon" ;;
        armv7) qemu=qemu-arm paths="portable vfp neon32" ;;
        *) echo "proxy: unknown target $target" >&2; exit 2 ;;
    esac
    build=$root/build-$target
    sysroot=$build/target/root
    program=$build/bench/kalvern_count
    [ -x "$program" ] || cmake --build "$build" --target kalvern_count >/dev/null
    kinds=$("$qemu" -L "$sysroot" "$program" --kinds)
    if [ -n "${PROXY_KINDS:-}" ]; then
        kinds=$(awk -v want=" $PROXY_KINDS " 'index(want, " " $1 " ")' <<<"$kinds")
    fi
    # every count at once, each into its own file: PATH.KIND.COMPARISONS
    while IFS=$'\t' read -r kind name; do
        for path in $paths slide; do
            echo "$path $kind 0"
            echo "$path $kind $(countOf "$path")"
        done
    done <<<"$kinds" |
        xargs -P "$(nproc)" -n 3 bash -c \
            'count "$0" "$1" "$2" "$4" "$5" "$6" > "$3/$4.$5.$6"' \
            "$qemu" "$sysroot" "$program" "$work"
    echo "$target: instructions per comparison (grid and walk), counted under $qemu"
    printf '%-32s' "kind of input"
    for path in $paths slide; do printf ' %12s' "$path"; done
    printf ' %9s %9s' "ratio" "/slide"
    echo
    while IFS=$'\t' read -r kind name; do
        printf '%-32s' "$name"
        per=()
        for path in $paths slide; do
            base=$(cat "$work/$path.$kind.0")
            n=$(countOf "$path")
            many=$(cat "$work/$path.$kind.$n")
            per+=($(( (many - base) / n )))
            printf ' %12d' "${per[-1]}"
        done
        # the portable path over the last, the fastest; the fastest over
        # the slide
        printf ' %8.2fx %8.2fx' "$(echo "${per[0]} / ${per[-2]}" | bc -l)" \
            "$(echo "${per[-2]} / ${per[-1]}" | bc -l)"
        echo
    done <<<"$kinds"
done
