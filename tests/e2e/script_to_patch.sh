#!/usr/bin/env bash
# Turns a script of host events (see script_host.cpp) into a Pd patch that
# plays it at load and then quits: every object K gets [r kvK], [r kvK_2]
# and [r kvK_3] into its three inlets, and one message box sends the events
# in order.
set -euo pipefail
script=$1
awk '
function flush_msg() { }
BEGIN { objects = 0; msg = "" }
/^[ \t]*(#|$)/ { next }
$1 == "create" {
    args = ""
    for (i = 2; i <= NF; i++) args = args " " $i
    creates[objects] = args
    objects++
    next
}
$1 == "bang"    { msg = msg " \\; kv" $2 " bang"; next }
$1 == "ratio_A" || $1 == "ratio_B" {
    msg = msg " \\; kv" $2 " " $1 (NF > 2 ? " " $3 : "")
    next
}
$1 == "inlet"   { msg = msg " \\; kv" $2 "_" $3 " " $4; next }
$1 == "stream"  {
    while ((getline value < $4) > 0) {
        split(value, parts, /[ \t\r]+/)
        v = parts[1] == "" ? parts[2] : parts[1]
        if (v == "") continue # a blank line is no value
        msg = msg " \\; kv" $2 "_" $3 " " v
    }
    close($4)
    next
}
{ print "script_to_patch: cannot read: " $0 > "/dev/stderr"; exit 2 }
END {
    print "#N canvas 0 0 600 400 12;"
    print "#X obj 10 10 loadbang;"
    print "#X msg 10 40" msg " \\; pd quit;"
    n = 2
    for (k = 0; k < objects; k++) {
        print "#X obj " (20 + 150 * k) " 100 r kv" k ";"
        print "#X obj " (60 + 150 * k) " 130 r kv" k "_2;"
        print "#X obj " (100 + 150 * k) " 160 r kv" k "_3;"
        print "#X obj " (20 + 150 * k) " 200 kalvern" creates[k] ";"
        base[k] = n
        n += 4
    }
    print "#X connect 0 0 1 0;"
    for (k = 0; k < objects; k++) {
        b = base[k]
        print "#X connect " b " 0 " (b + 3) " 0;"
        print "#X connect " (b + 1) " 0 " (b + 3) " 1;"
        print "#X connect " (b + 2) " 0 " (b + 3) " 2;"
    }
}
' "$script"
