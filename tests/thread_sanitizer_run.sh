#!/usr/bin/env bash
# Runs a test program built with ThreadSanitizer: any report fails it
# (the runtime's exit status).  Where the runtime can't start (a memory
# layout it does not know, an emulator), one line says so and the test is
# skipped (77).
#   thread_sanitizer_run.sh PROGRAM [ARGS...]
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$@" > "$work/out" 2> "$work/err"
status=$?
if [ $status -ne 0 ] && grep -q 'FATAL: ThreadSanitizer' "$work/err" &&
    ! grep -q 'WARNING: ThreadSanitizer' "$work/err"; then
    echo "skipped: ThreadSanitizer can't run here: $(grep -m 1 'FATAL: ThreadSanitizer' "$work/err")"
    exit 77
fi
cat "$work/out"
cat "$work/err" >&2
exit $status
