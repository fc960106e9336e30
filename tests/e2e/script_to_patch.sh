#!/usr/bin/env bash
# Turns a script of host events (see script_host.cpp) into a Pd patch that
# plays it at load and then quits: every object K lives in a subpatch
# [pd kvK-box] with [r kvK], [r kvK_2] and [r kvK_3] into its three inlets,
# one message box sends the events in order, and "delete K" clears the
# subpatch, which frees the object as deleting its box does.  "meddle
# WORDS" sends WORDS to a [meddler] (tests/e2e/meddler), which changes the
# state of Pd's thread as a misbehaving external does.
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
$1 == "delete"  { msg = msg " \\; pd-kv" $2 "-box clear"; next }
$1 == "ratio_A" || $1 == "ratio_B" {
    msg = msg " \\; kv" $2 " " $1 (NF > 2 ? " " $3 : "")
    next
}
$1 == "meddle"  {
    meddles = 1
    msg = msg " \\; kvmeddle"
    for (i = 2; i <= NF; i++) msg = msg " " $i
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
    for (k = 0; k < objects; k++) {
        print "#N canvas 0 0 300 250 kv" k "-box 0;"
        print "#X obj 20 20 r kv" k ";"
        print "#X obj 60 50 r kv" k "_2;"
        print "#X obj 100 80 r kv" k "_3;"
        print "#X obj 20 120 kalvern" creates[k] ";"
        print "#X connect 0 0 3 0;"
        print "#X connect 1 0 3 1;"
        print "#X connect 2 0 3 2;"
        print "#X restore " (20 + 150 * k) " 100 pd kv" k "-box;"
    }
    print "#X connect 0 0 1 0;"
    if (meddles) {
        print "#X obj 10 300 r kvmeddle;"
        print "#X obj 10 330 meddler;"
        print "#X connect " (2 + objects) " 0 " (3 + objects) " 0;"
    }
}
' "$script"
