# Checks the console of a patch with one [kalvern] against the states of
# its live window: no value is recorded before the first bang; while the
# window fills, each value posts the position the states give, 199 down to
# 0; once it is full each value posts -1, a total and one verdict; after a
# match values are only echoed until the next bang.  Errors and notes about
# sample files come only with a bang, ahead of its total.
function fail(why)
{
    printf "FAIL: console line %d: %s: %s\n", NR, why, $0
    broken = 1
    exit 1
}
BEGIN { state = "closed"; expect = "" }
# (Pd 0.55 writes a note without its "verbose(3): ")
/^(error: kalvern: can't (open|read) sample file |(verbose\([0-9]+\): )?kalvern: )/ {
    if (expect != "") fail("inside a comparison")
    next
}
/^saveValue: least cost path is [0-9]+\.[0-9]+$/ {
    if (expect != "") fail("inside a comparison")
    state = "filling"; position = 199
    next
}
/^Number A: .* sending to array\. Arr_position is -?[0-9]+$/ {
    if (expect != "") fail("inside a comparison")
    if (state == "closed") fail("a value recorded before any bang")
    p = $NF + 0
    if (state == "filling") {
        if (p != position) fail("position " p " where the states say " position)
        if (--position < 0) state = "comparing"
        next
    }
    if (p != -1) fail("position " p " in a full window")
    if (state == "comparing") expect = "total"
    next
}
/^compareValue: least cost path is [0-9]+\.[0-9]+$/ {
    if (expect != "total") fail("a total that no value asked for")
    expect = "verdict"
    next
}
/^Incoming Signal Matches Stored Signal\. comparValue is .* and lcpValue is .*$/ {
    if (expect != "verdict") fail("a verdict without a total")
    expect = ""; state = "stopped"
    next
}
/^Signal NO Match\. compareVal is .* while lcpVal is .*$/ {
    if (expect != "verdict") fail("a verdict without a total")
    expect = ""
    next
}
/^Number B: .* sending to array$/ {
    if (expect != "") fail("inside a comparison")
    next
}
{ fail("no state allows this line") }
END {
    if (broken) exit 1
    if (expect != "") { print "FAIL: the console ends inside a comparison"; exit 1 }
}
