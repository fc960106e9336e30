#!/usr/bin/env python3
"""Writes the hostile sample files of the end-to-end tests into a folder:
too big to commit, or made of bytes that are awkward to keep in git.

    make_hostile_files.py FOLDER
"""
import os
import sys

MIB = 1024 * 1024


def garbage(size, seed=20240917):
    """Deterministic bytes with NULs, line ends and digits among them."""
    out = bytearray()
    x = seed
    while len(out) < size:
        x = (x * 1103515245 + 12345) % 2147483648
        out.append((x >> 16) & 0xFF)
    return bytes(out)


def write(folder, name, parts):
    with open(os.path.join(folder, name), "wb") as f:
        for part in parts:
            f.write(part)


def huge(size):
    """200 zeros, then filler lines up to size bytes: the reader takes the
    zeros and never reaches the rest."""
    yield b"0\n" * 200
    left = size - 400
    chunk = b"123456789\n" * (MIB // 10)
    while left > 0:
        piece = chunk[:left]
        yield piece
        left -= len(piece)


def lines(texts, end=b"\n"):
    return [end.join(t.encode() for t in texts) + end]


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write(folder, "garbage.bin", [garbage(64 * 1024)])
    write(folder, "huge.txt", huge(100 * MIB))
    write(folder, "long-line.txt", [b"7", b"x" * (10 * MIB - 2), b"\n"])
    spike = ["10" if k == 100 else "0" for k in range(200)]
    write(folder, "crlf.txt", lines(spike, b"\r\n"))
    marks = ["-", ".", "-.", ".-", "--", "..", " - ", "+"]
    write(folder, "dash-dot.txt", lines(marks * 25))
    odd = ["nan", "inf", "-inf", "1e999", "-1e999", "NAN", "Infinity",
           "1e-999", "-nan", "nan(0x1)"]
    write(folder, "nan-inf.txt", lines(odd * 20))


if __name__ == "__main__":
    main()
