#!/usr/bin/env bash
# Pd loads every external into one global namespace: the module may define
# no dynamic symbol but its setup function (and the linker's own).
set -euo pipefail
module=$1
extra=$(nm -D --defined-only "$module" | awk '$2 ~ /[A-Za-z]/ { print $3 }' |
    grep -v -x -E 'kalvern_setup|_init|_fini|_edata|_end|__bss_start' || true)
if ! nm -D --defined-only "$module" | grep -q -w kalvern_setup; then
    echo "FAIL: $module does not export kalvern_setup"
    exit 1
fi
if [ -n "$extra" ]; then
    echo "FAIL: $module exports more than kalvern_setup:"
    echo "$extra"
    exit 1
fi
echo "ok: $module exports only kalvern_setup"
