#!/usr/bin/env bash
# What kalvern-tool says Pd prints for a case: stands where the end-to-end
# runner expects the script host.  A case here is one object and one bang,
# then at most one stream into its second inlet:
#   with a stream:  kalvern-tool replay STREAM [--examples $KALVERN_TOOL_EXAMPLES]
#   without:        the console of replaying no values, its bang line holding
#                   the number of kalvern-tool cost $KALVERN_TOOL_BASE/TB/input1.txt
#                   $KALVERN_TOOL_BASE/TB/input2.txt
set -euo pipefail
case=$1
: "${KALVERN_TOOL:?the program to run}" "${KALVERN_TOOL_BASE:?where TB/ is}"

events=$(awk '!/^[ \t]*(#|$)/ { $1 = $1; print }' "$case")
first=$'create\nbang 0'
stream=
if [ "$events" != "$first" ]; then
    stream=${events#"$first"$'\nstream 0 2 '}
    if [ "$stream" = "$events" ] || [[ $stream == *[[:space:]]* ]]; then
        echo "tool_console: $case is not one bang and one stream" >&2
        exit 2
    fi
fi

if [ -n "$stream" ]; then
    exec "$KALVERN_TOOL" replay "$stream" \
        ${KALVERN_TOOL_EXAMPLES:+--examples "$KALVERN_TOOL_EXAMPLES"}
fi
total=$("$KALVERN_TOOL" cost "$KALVERN_TOOL_BASE/TB/input1.txt" \
    "$KALVERN_TOOL_BASE/TB/input2.txt")
# an empty stream, in a folder of its own (a device is no stream file)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: > "$work/empty.txt"
"$KALVERN_TOOL" replay "$work/empty.txt" \
    ${KALVERN_TOOL_EXAMPLES:+--examples "$KALVERN_TOOL_EXAMPLES"} |
    awk -v total="$total" '
        /^saveValue: least cost path is / { $0 = "saveValue: least cost path is " total }
        { print }'
