#!/usr/bin/env bash
# The module, the unit tests and the host stand-in built with
# AddressSanitizer and UndefinedBehaviorSanitizer, no recovery: the unit
# tests run, and the end-to-end tests run in the real pd with the sanitizer
# runtime loaded into it first.  Any report stops its test and fails here.
#   SANITIZE_BUILD  build folder (default build-asan); CC/CXX pick the
#                   compiler on its first configure
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${SANITIZE_BUILD:-$root/build-asan}
echo "sanitizers: building $(basename "$build") with ASan and UBSan, then its unit and real-Pd tests"

# The exactness tests read the naive reference's outcomes that build/'s own
# CTest run wrote (run-tests.sh runs it first), and compute the reference
# under the sanitizers only where a path's outcome differs or the file
# lacks the run (tests/exactness/reference_outcomes.h).
"$root/tools/setup.sh" "$build" -DKALVERN_SANITIZE=ON \
    -DKALVERN_REFERENCE_BUILD="$root/build" >/dev/null
# intercept_tls_get_addr=0: this ASan (gcc 12's, on glibc 2.36) misreads
# the per-thread block of a module that pd loads (a range from 0x2e), and
# the leak check's tracer then faults at exit; the modules keep one
# pointer per thread there, to nothing on the heap
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The build, setup and style tests configure and build trees of their own
# without the sanitizers: they ran in build/ already, and here would only
# take their time again.
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" \
    -E '^(build|setup|style)[.]'
