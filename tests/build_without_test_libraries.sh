#!/usr/bin/env bash
# A build with tests off, as packagers and cross builds configure it, on a
# machine that has neither GoogleTest nor Google Benchmark: the configure
# succeeds, the module builds, and no test is defined.
#   build_without_test_libraries.sh SOURCE WORK -G GENERATOR [cmake options...]
set -euo pipefail
source=$1
work=$2
shift 2
without_libraries=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
                   -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
status=0
# each of the two switches on its own
for switch in BUILD_TESTING KALVERN_BUILD_TESTS; do
    build="$work/$switch-off"
    rm -rf "$build"
    mkdir -p "$build"
    if ! cmake -S "$source" -B "$build" "$@" "-D$switch=OFF" \
            "${without_libraries[@]}" >"$build/configure.log" 2>&1; then
        echo "FAIL: $switch=OFF: the configure fails:"
        cat "$build/configure.log"
        status=1
        continue
    fi
    if ! cmake --build "$build" --target kalvern -j 4 >"$build/build.log" 2>&1
    then
        echo "FAIL: $switch=OFF: the module does not build:"
        tail -n 30 "$build/build.log"
        status=1
        continue
    fi
    tests=$(ctest --test-dir "$build" -N | sed -n 's/^Total Tests: //p')
    if [ "$tests" != 0 ]; then
        echo "FAIL: $switch=OFF still defines ${tests:-unknown} tests"
        status=1
        continue
    fi
    echo "ok: $switch=OFF configures and builds the module without test libraries"
done
exit $status
