#!/usr/bin/env python3
"""The hot path of a function's largest loop, from a compiler's assembly
output, as straight-line code for llvm-mca (which follows no branch).

  hot_loop.py FILE.s SYMBOL

From the loop's head to the branch back to it: at a branch on the data
the longer way on is taken (in these loops the short way is a saturated
step's shortcut or a run's tail); a call to a function of the same file is
followed into it and back, the call and the return left out (llvm-mca
takes a call for 100 cycles).  Every other branch stays in the output as
an instruction, pointed at the loop's head."""
import re
import sys

CONDITIONAL = re.compile(r"^(b\.[a-z]+|cbn?z|tbn?z|b(eq|ne|cs|cc|hs|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le))$")


def parse(path):
    """functions: name -> (instructions, labels: name -> index)"""
    functions, current = {}, None
    for raw in open(path):
        line = re.sub(r"\s(@|//).*$", "", raw.rstrip("\n"))
        label = re.match(r"^([.\w$]+):", line)
        if label:
            name = label.group(1)
            if not name.startswith(".L"):
                current = name
                functions[current] = ([], {})
            elif current:
                functions[current][1][name] = len(functions[current][0])
            continue
        text = line.strip()
        if not current or not text or text.startswith("."):
            continue
        functions[current][0].append(text)
    return functions


def mnemonic(text):
    return text.split()[0]


def target(text):
    return text.replace(",", " ").split()[-1]


def trace(functions, name, start, stop, depth=0):
    """the instructions from start to stop (exclusive) on the longest way"""
    code, labels = functions[name]
    longest = {}

    def length(i):
        if i >= stop:
            return 0
        if i in longest:
            return longest[i]
        op = mnemonic(code[i])
        if op == "b":
            j = labels.get(target(code[i]), stop)
            n = 1 + (length(j) if j > i else 0)
        elif CONDITIONAL.match(op) and labels.get(target(code[i]), -1) > i:
            n = 1 + max(length(i + 1), length(labels[target(code[i])]))
        elif op == "ret":
            n = 1
        else:
            n = 1 + length(i + 1)
        longest[i] = n
        return n

    out, i = [], start
    while i < stop:
        text, op = code[i], mnemonic(code[i])
        if op == "ret":
            break
        if op in ("b", "bl") or CONDITIONAL.match(op):
            j = labels.get(target(text), -1)
            if op != "bl":
                out.append(text.rsplit(None, 1)[0] + " .Lloop")
            if op == "bl" and target(text) in functions and depth < 4:
                callee = functions[target(text)][0]
                out.extend(trace(functions, target(text), 0, len(callee), depth + 1))
            if op == "b":
                if j <= i:
                    break
                i = j
                continue
            if op != "bl" and j > i and length(j) > length(i + 1):
                i = j
                continue
        else:
            out.append(text)
        i += 1
    return out


def main():
    functions = parse(sys.argv[1])
    name = next((f for f in functions if f.startswith(sys.argv[2])), None)
    if name is None:
        sys.exit("hot_loop: no function " + sys.argv[2])
    code, labels = functions[name]
    best = None  # the largest loop: a label and a branch back to it
    for i, text in enumerate(code):
        op = mnemonic(text)
        if op == "b" or CONDITIONAL.match(op):
            head = labels.get(target(text), i + 1)
            if head <= i and (best is None or i - head > best[1] - best[0]):
                best = (head, i)
    if best is None:
        sys.exit("hot_loop: no loop in " + name)
    print(".Lloop:")
    for text in trace(functions, name, best[0], best[1] + 1):
        print("\t" + text)


main()
