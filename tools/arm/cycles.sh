#!/usr/bin/env bash
# Cycles, estimated: LLVM's llvm-mca runs each grid path's inner row loops,
# as the arm builds compile them, through its scheduling model of a core,
# in a steady state (every load hits the first-level cache, every branch
# is predicted, the way through the loop the one its data takes without
# saturating: tools/arm/hot_loop.py).  What it leaves out: cache misses
# and stores waiting on memory, mispredicted branches, the calls and mode
# switches around a row, and the first and last run of a row.
#   tools/arm/cycles.sh [arm64|armv7]...    (default: both)
# Needs the builds of tools/tests.d/60-arm.sh (build-arm64, build-armv7),
# whose compiler and flags it takes, and llvm-mca (llvm-14).
#
# A path is a line of the list below: target, path name, its source under
# src/, the Lanes type its rows are built with, its float row function (-
# for none), the cells that function makes per turn of its loop and what
# the row makes them from.  Each loop is compiled from that source with the
# build's own compiler and flags, alone in a function: the squared
# differences of a row, a row of steps by the rules in double (both inlined
# where the path runs them), and the float row; a path listed again adds
# only its other float row.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

paths=(
    "arm64 portable grid_path_portable.cpp PortableLanes -                  - -"
    "arm64 neon     grid_path_neon.cpp     NeonLanes     towardZeroRow      4 float"
    "armv7 portable grid_path_portable.cpp PortableLanes -                  - -"
    "armv7 vfp      grid_path_vfp.cpp      PortableLanes vfpTowardZeroRow   1 float"
    "armv7 neon32   grid_path_neon32.cpp   PortableLanes neonStepRow        4 exact"
    "armv7 neon32   grid_path_neon32.cpp   PortableLanes neonNearestStepRow 4 nearest"
)
# the cores llvm-mca models for each target (Cortex-A8's model holds only
# itineraries, which llvm-mca cannot run; it has no 32-bit A53)
cores_arm64="cortex-a53 cortex-a72 cortex-a76"
cores_armv7="cortex-a9 cortex-a72"

mca=$(command -v llvm-mca-14 || command -v llvm-mca || true)
[ -n "$mca" ] || { echo "cycles: llvm-mca not found (apt-get install llvm-14)" >&2; exit 1; }
targets=("$@")
[ $# -gt 0 ] || targets=(arm64 armv7)
work=$(mktemp -d)
[ -n "${CYCLES_KEEP:-}" ] && echo "cycles: work in $work" >&2 || trap 'rm -rf "$work"' EXIT

# flag NAME BUILD: a line of the core's flags in BUILD's makefiles
flag() {
    sed -n "s/^$1 = //p" "$2/CMakeFiles/kalvern_core.dir/flags.make"
}

for target in "${targets[@]}"; do
    case $target in
        arm64) triple=aarch64-linux-gnu cores=$cores_arm64 ;;
        armv7) triple=armv7-linux-gnueabihf cores=$cores_armv7 ;;
        *) echo "cycles: unknown target $target" >&2; exit 2 ;;
    esac
    build=$root/build-$target
    [ -f "$build/CMakeCache.txt" ] ||
        { echo "cycles: no $build: run tools/tests.d/60-arm.sh first" >&2; exit 1; }
    cxx=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' \
        "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake | head -1)
    echo "$target ($cxx): estimated cycles per cell of each inner loop, steady state"
    printf '%-10s %-26s %5s' "path" "loop" "cells"
    for core in $cores; do printf ' %11s' "$core"; done
    echo "   (* single loads and stores for llvm-mca)"
    for entry in "${paths[@]}"; do
        read -r path_target path source lanes float_row float_width float_kind <<< "$entry"
        [ "$path_target" = "$target" ] || continue
        unit=$work/$target-$path-$float_kind.cpp
        custom=$(sed -n "s|^# Custom options: .*src/$source\.o_OPTIONS = ||p" \
            "$build/CMakeFiles/kalvern_core.dir/flags.make")
        {
            echo "#include \"$root/src/$source\""
            echo "#define MEASURED extern \"C\" __attribute__((noinline, used))"
            echo "extern \"C\" __attribute__((used)) const int width = $lanes::width;"
            echo "MEASURED void squares(double a, const double *b, float *d)"
            echo "{ squaredDifferenceRow<$lanes>(a, b, d); }"
            echo "MEASURED void doubleRules(const float *r, const float *a, StepCost *c)"
            echo "{ exactStepRow<$lanes>(r, a, c); }"
            # the float row called from a function of our own, so that one
            # the compiler inlines is measured all the same
            [ "$float_row" = - ] ||
                echo "MEASURED void floatRow(const float *r, const float *a, StepCost *c) { $float_row(r, a, c); }"
        } > "$unit"
        # shellcheck disable=SC2046 # the build's flags, word by word
        "$cxx" $(flag CXX_DEFINES "$build") $(flag CXX_INCLUDES "$build") \
            $(flag CXX_FLAGS "$build") $custom -g0 -S -o "$work/$path.s" "$unit"
        lanes_width=$(awk '/^width:/ { getline; print $2 }' "$work/$path.s")
        functions="squares doubleRules"
        [ "${listed:-}" != "$target $path" ] || functions=
        listed="$target $path"
        [ "$float_row" = - ] || functions+=" floatRow"
        for fn in $functions; do
            symbol=$fn width=$lanes_width
            if [ "$fn" = floatRow ]; then
                width=$float_width
                # the row function itself where the compiler kept it (of
                # klv:: or the anonymous namespace, as C++ names it), else
                # our caller with the row inlined into it
                name=${float_row#klv::}
                if [ "$name" != "$float_row" ]; then
                    kept=_ZN3klv${#name}${name}E
                else
                    kept=_ZN12_GLOBAL__N_1${#name}${name}E
                fi
                if grep -q "^$kept" "$work/$path.s"; then symbol=$kept; fi
            fi
            python3 "$root/tools/arm/hot_loop.py" "$work/$path.s" "$symbol" \
                > "$work/$path-$fn.s"
            [ -s "$work/$path-$fn.s" ] ||
                { echo "cycles: no loop found in $fn of $path" >&2; exit 1; }
            case $fn in
                squares) name="squared differences" ;;
                doubleRules) name="steps by the double rules" ;;
                floatRow)
                    case $float_kind in
                        exact) name="steps exact in float" ;;
                        nearest) name="steps, nearest corrected" ;;
                        *) name="steps in float" ;;
                    esac ;;
            esac
            printf '%-10s %-26s %5d' "$path" "$name" "$width"
            # llvm-mca 14's 32-bit models cannot schedule a load or store
            # multiple with writeback: one register and an add instead
            sed -E -e 's/^\tv(ld|st)mia(\.[0-9]+)?\t(r[0-9]+)!, \{([ds])([0-9]+)\}/\tv\1r\t\4\5, [\3]\n\tadd\t\3, \3, #\4/' \
                -e 's/#d$/#8/; s/#s$/#4/' "$work/$path-$fn.s" > "$work/$path-$fn-single.s"
            for core in $cores; do
                mark=" "
                cycles=$("$mca" -mtriple="$triple" -mcpu="$core" -iterations=200 \
                    "$work/$path-$fn.s" 2>/dev/null |
                    awk '/^Total Cycles:/ { print $3 }') || true
                if [ -z "$cycles" ]; then
                    mark="*"
                    cycles=$("$mca" -mtriple="$triple" -mcpu="$core" -iterations=200 \
                        "$work/$path-$fn-single.s" | awk '/^Total Cycles:/ { print $3 }')
                fi
                printf ' %10.2f%s' "$(echo "$cycles / 200 / $width" | bc -l)" "$mark"
            done
            echo
        done
    done
done
