#!/usr/bin/env bash
# The module loads wherever Pd does: it needs the C library (and the maths
# library, and glibc's dynamic loader, which every dynamically linked Pd
# has loaded already and which holds __tls_get_addr for the module's data
# per thread) and nothing else, so no C++ runtime, and no C library symbol
# newer than CEILING (for the older systems still in use).
#   check_dependencies.sh MODULE CEILING      e.g. CEILING 2.14
set -euo pipefail
module=$1
ceiling=$2
status=0

needed=$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
others=$(printf '%s\n' "$needed" |
    grep -v -x -E 'libc\.so\.[0-9]+|libm\.so\.[0-9]+|ld-linux[-a-z0-9_]*\.so\.[0-9]+' ||
    true)
if [ -n "$others" ]; then
    echo "FAIL: $module needs more than the C library:" $others
    status=1
fi

# undefined dynamic symbols, as name@VERSION
undefined=$(readelf -W --dyn-syms "$module" |
    awk '$7 == "UND" && $8 != "" { print $8 }')
runtime=$(printf '%s\n' "$undefined" | grep -E \
    '@(GLIBCXX|CXXABI|GCC)_|^_Z|^__cxa_(guard|throw|begin|end|rethrow|allocate)|^__gxx_personality|^_Unwind_' ||
    true)
if [ -n "$runtime" ]; then
    echo "FAIL: $module calls the C++ runtime:" $runtime
    status=1
fi

highest=$(printf '%s\n' "$undefined" | sed -n 's/.*@GLIBC_\([0-9.]*\).*/\1/p' |
    sort -V | tail -n 1)
if [ -n "$highest" ] &&
    [ "$(printf '%s\n%s\n' "$highest" "$ceiling" | sort -V | tail -n 1)" != "$ceiling" ]; then
    echo "FAIL: $module needs GLIBC_$highest, newer than $ceiling:"
    printf '%s\n' "$undefined" | grep -F "@GLIBC_$highest" || true
    status=1
fi
[ $status -eq 0 ] &&
    echo "ok: $module needs only" $needed "(GLIBC_${highest:-none} at most, ceiling $ceiling)"
exit $status
