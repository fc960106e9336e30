#!/usr/bin/env bash
# A build on a machine that has neither GoogleTest nor Google Benchmark.
# With tests off, as packagers and cross builds configure it, and with no
# switch at all, as a user who wants only the object configures it: the
# configure succeeds, the module builds, and no test is defined; with no
# switch, one configure line says the tests are left out and why.  Asked
# for the tests (-DKALVERN_BUILD_TESTS=ON, as tools/setup.sh asks for them
# for the test command), the configure fails naming GoogleTest.
#   build_without_test_libraries.sh SOURCE WORK -G GENERATOR [cmake options...]
set -euo pipefail
source=$(cd "$1" && pwd)
work=$2
shift 2
without_libraries=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
                   -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
status=0
# A cross toolchain turns the tests off itself (their libraries are the
# target's): with no switch and asked for, it is the native build's case.
cross=no
for option in "$@"; do
    [[ $option == -DCMAKE_TOOLCHAIN_FILE=* ]] && cross=yes
done
switches=(BUILD_TESTING KALVERN_BUILD_TESTS)
[ $cross = yes ] || switches+=(none)
# each of the two switches on its own, and none
for switch in "${switches[@]}"; do
    build="$work/$switch-off"
    rm -rf "$build"
    mkdir -p "$build"
    options=() label="$switch=OFF"
    [ $switch = none ] && label="with no switch" || options=("-D$switch=OFF")
    if ! cmake -S "$source" -B "$build" "$@" ${options[@]+"${options[@]}"} \
            "${without_libraries[@]}" >"$build/configure.log" 2>&1; then
        echo "FAIL: $label: the configure fails:"
        cat "$build/configure.log"
        status=1
        continue
    fi
    if ! cmake --build "$build" --target kalvern -j 4 >"$build/build.log" 2>&1
    then
        echo "FAIL: $label: the module does not build:"
        tail -n 30 "$build/build.log"
        status=1
        continue
    fi
    tests=$(ctest --test-dir "$build" -N | sed -n 's/^Total Tests: //p')
    if [ "$tests" != 0 ]; then
        echo "FAIL: $label still defines ${tests:-unknown} tests"
        status=1
        continue
    fi
    if [ $switch = none ]; then
        said=$(grep -c 'Tests left out: GoogleTest not found' "$build/configure.log" || true)
        others=$(grep -c -i -E 'not found|Could NOT find' "$build/configure.log" || true)
        if [ "$said" != 1 ] || [ "$others" != 1 ]; then
            echo "FAIL: with no switch, not one configure line says the tests are left out:"
            cat "$build/configure.log"
            status=1
            continue
        fi
        echo "ok: with no switch, the module builds and one line says the tests are left out"
        continue
    fi
    echo "ok: $switch=OFF configures and builds the module without test libraries"
done

[ $cross = no ] || exit $status

# the tests asked for, directly and through the test command's setup
insists() { # insists LABEL COMMAND...: it fails, naming GoogleTest
    local label=$1
    shift
    if "$@" >"$work/insists.log" 2>&1; then
        echo "FAIL: $label succeeds without GoogleTest"
        status=1
    elif ! grep -q 'GoogleTest' "$work/insists.log"; then
        echo "FAIL: $label fails without naming GoogleTest:"
        tail -n 30 "$work/insists.log"
        status=1
    else
        echo "ok: $label fails without GoogleTest"
    fi
}
rm -rf "$work/on"
insists "KALVERN_BUILD_TESTS=ON" cmake -S "$source" -B "$work/on" "$@" \
    -DKALVERN_BUILD_TESTS=ON "${without_libraries[@]}"
# setup.sh in a tree of links to the source whose package lists are empty,
# so that it has nothing to install
tree=$work/tree
rm -rf "$tree"
mkdir -p "$tree/tools/packages.d"
for entry in "$source"/* "$source"/.clang-format; do
    [ -e "$entry" ] || continue
    case $(basename "$entry") in build* | dist | tools) continue ;; esac
    ln -s "$entry" "$tree/"
done
for entry in "$source"/tools/*; do
    case $(basename "$entry") in setup.sh | packages.d) continue ;; esac
    ln -s "$entry" "$tree/tools/"
done
cp "$source/tools/setup.sh" "$tree/tools/"
echo "# nothing" > "$tree/tools/packages.d/none.txt"
insists "tools/setup.sh (the test command's build)" \
    bash "$tree/tools/setup.sh" "$work/setup-build" "$@" "${without_libraries[@]}"
exit $status
