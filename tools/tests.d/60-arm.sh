#!/usr/bin/env bash
# The Raspberry Pi builds, arm64 and armv7 hard-float, cross-built with
# Debian's toolchains and tested in Debian's own arm Pd under qemu-user:
# the unit tests and the exactness test run under the emulator (on the
# paths a board takes, against the reference outcomes that build/'s own
# CTest run wrote: tests/exactness/reference_outcomes.h), and every
# end-to-end case plays in that Pd against the transcript of the x86-64
# stand-in (the build/ of this tree).
# The arm packages are unpacked under each build folder
# (tools/arm/sysroot.sh); nothing is installed over the machine's own Pd.
#   ARM_TARGETS  the builds to test (default "arm64 armv7")
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
targets=${ARM_TARGETS:-arm64 armv7}
echo "arm: cross builds ($targets) tested in Debian's arm Pd under qemu-user"

# the packages (cross compilers and qemu among them) and the x86-64 build
"$root/tools/setup.sh" "$root/build" >/dev/null
jobs=$(nproc)

# one target's build and tests, its lines on standard output
armTarget() {
    local target=$1 arch triple qemu build log sysroot cpu want got
    case $target in
        arm64) arch=arm64 triple=aarch64-linux-gnu qemu=qemu-aarch64 ;;
        armv7) arch=armhf triple=arm-linux-gnueabihf qemu=qemu-arm ;;
    esac
    build=$root/build-$target
    log=$build/stage.log
    mkdir -p "$build"
    bash "$root/tools/arm/sysroot.sh" "$arch" "$build/target" > "$log" 2>&1 ||
        { echo "FAIL: $target: Debian's $arch Pd could not be fetched:"
          tail -20 "$log"; exit 1; }
    sysroot=$build/target/root
    # -O2 as every build, without the debugging information (as
    # tools/package.sh builds the package): -g changes no instruction, and
    # writing it is much of the compiler's work here
    if ! { cmake -S "$root" -B "$build" \
               -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$triple.cmake" \
               -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
               -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
               -DKALVERN_BUILD_TESTS=ON -DBUILD_TESTING=ON \
               -DGTest_DIR="$sysroot/usr/lib/$triple/cmake/GTest" \
               -DCMAKE_CROSSCOMPILING_EMULATOR="$build/target/run" \
               -DPD_EXECUTABLE="$build/target/pd" \
               -DKALVERN_HOST_BUILD="$root/build" &&
           cmake --build "$build" -j "$jobs"; } >> "$log" 2>&1; then
        echo "FAIL: $target: the cross build fails:"
        grep -E -A8 'error|Error' "$log" | head -40
        exit 1
    fi
    echo "$target: $(cd "$build" && file kalvern.l_arm*)"
    ctest --test-dir "$build" --output-on-failure -j "$jobs"
    # [kalvern.match] in the arm Pd on its own: its help clicked to its
    # matches, and created as the help says from an installed folder
    echo "$target: kalvern.match's help and creation in the arm Pd"
    bash "$root/tests/e2e/match_help.sh" --pd "$build/target/pd" --path "$build"
    bash "$root/tests/e2e/match/run_match_cases.sh" --pd "$build/target/pd" \
        --install "$build" installed-prefixed installed-declared
    if [ "$target" = armv7 ]; then
        # the NEON path is chosen where the processor has NEON, and only
        # there: qemu's default processor has it, a Cortex-R5F has VFPv3-D16
        # alone (as a board without NEON); the module's objects are the same
        for cpu in any cortex-r5f; do
            want="portable vfp neon32"
            [ $cpu = any ] || want="portable vfp"
            got=$(TMPDIR=$(mktemp -d -p "$build") "$qemu" -cpu $cpu -L "$sysroot" \
                      "$build/tests/exactness/exactness_tests" \
                      --gtest_filter='GridPathChoice.*:GridPaths.EveryRunWritesEveryCellItOwns' |
                  sed -n 's/^grid paths that run here: //p')
            if [ "$got" != "$want" ]; then
                echo "FAIL: armv7 on $cpu runs the paths \"$got\", not \"$want\""
                exit 1
            fi
            echo "armv7 on $cpu: grid paths $got"
        done
    fi
}

# The targets side by side: one builds or runs its short tests while the
# other's longest test runs on, and neither leaves a processor idle.  Each
# one's lines are printed whole, in order, once it has finished.
for target in $targets; do
    case $target in
        arm64 | armv7) ;;
        *) echo "arm: unknown target $target" >&2; exit 2 ;;
    esac
done
pids=()
for target in $targets; do
    mkdir -p "$root/build-$target"
    (armTarget "$target") > "$root/build-$target/stage-output.log" 2>&1 &
    pids+=($!)
done
status=0
set -- ${pids[@]+"${pids[@]}"}
for target in $targets; do
    wait "$1" || status=1
    shift
    cat "$root/build-$target/stage-output.log"
done
exit $status
