# Finds a box in a Pd patch file, so that a test can reach it without a
# receiver in the patch: prints how many boxes the canvas holds and the
# index of the first whose record ("obj 30 306 kalvern, f 24", "msg 44 156
# bang", "restore 30 350 pd play-a-gesture") matches PATTERN, or -1.
#   awk -v canvas=NAME -v pattern=REGEX -f box_index.awk PATCH.pd
# NAME is a sub-patch's name ([pd NAME]); empty for the top level.
BEGIN { RS = ";\r?\n"; depth = 0; target = 0; count = 0; found = -1 }
{
    record = pending $0
    pending = ""
    if (record ~ /\\$/) { pending = record ";"; next } # an escaped ";" at a line end
    gsub(/[\r\n]+/, " ", record)
    if (record ~ /^#N canvas /) {
        depth++
        split(record, field, " ")
        if (!target && ((depth == 1 && canvas == "") || (depth > 1 && field[7] == canvas)))
            target = depth
        next
    }
    if (record ~ /^#X restore /) {
        if (depth == target) exit
        depth--
    }
    if (depth == target && record ~ /^#X (obj|msg|text|floatatom|symbolatom|listbox|restore|scalar|array) /) {
        if (found < 0 && substr(record, 4) ~ pattern) found = count
        count++
    }
}
END {
    if (!target) { print "box_index: no canvas " canvas > "/dev/stderr"; exit 2 }
    print count, found
}
