#!/usr/bin/env bash
# Pd loads every external into one global namespace: the module may define
# no dynamic symbol but its setup function (and the linker's own).  The
# setup function is named as Pd looks it up for the module's class, the
# file name without its ending: NAME_setup, or for a name with a character
# that no C name holds (kalvern.match) setup_ and the name with each such
# character written 0xHH (setup_kalvern0x2ematch).
#   check_exports.sh MODULE
set -euo pipefail
module=$1
class=$(basename "$module" |
    sed -E 's/\.(pd_linux|pd_darwin|l_[a-z0-9]+|d_[a-z0-9]+|m_[a-z0-9]+|dll|(linux|darwin|windows)-[a-z0-9_]+-(0|32|64)\.(so|dll))$//')
setup=
hex=no
for ((i = 0; i < ${#class}; i++)); do
    c=${class:i:1}
    if [[ $c =~ [A-Za-z0-9_] ]]; then
        setup+=$c
    else
        setup+=$(printf '0x%02x' "'$c")
        hex=yes
    fi
done
if [ $hex = yes ]; then setup=setup_$setup; else setup=${setup}_setup; fi
extra=$(nm -D --defined-only "$module" | awk '$2 ~ /[A-Za-z]/ { print $3 }' |
    grep -v -x -E "$setup|_init|_fini|_edata|_end|__bss_start" || true)
if ! nm -D --defined-only "$module" | grep -q -w "$setup"; then
    echo "FAIL: $module does not export $setup"
    exit 1
fi
if [ -n "$extra" ]; then
    echo "FAIL: $module exports more than $setup:"
    echo "$extra"
    exit 1
fi
echo "ok: $module exports only $setup"
