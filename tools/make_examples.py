#!/usr/bin/env python3
"""Writes the shipped example files: two takes of one gesture and a stream.

TB/input1.txt and TB/input2.txt are two takes of the same smooth gesture (a
sensor curve rising into a bump and settling), the second a little late,
a little faster and with its own sensor noise.  examples/stream.txt is what a
patch plays into the object's second inlet: a short stretch of a resting
sensor, then take 2 played so that the object's window (newest value first)
ends up holding take 2 index for index, which matches the reference exactly.
examples/wave1.txt, wave2.txt and wave-stream.txt are the same for a second
gesture, a wave, which the help of [kalvern.match] names as creation
arguments beside the first.

The output is deterministic; run it from anywhere:  python3 tools/make_examples.py
"""
import math
import os
import random

LENGTH = 200
REST_VALUES = 41  # lead-in before the gesture: gives a few no-match lines


def gesture(t):
    """The shape of the gesture at time t in [0, 1]: a rise, a bump, a dip."""
    rise = 1.0 / (1.0 + math.exp(-14.0 * (t - 0.25)))
    bump = 0.6 * math.exp(-((t - 0.55) / 0.09) ** 2)
    dip = -0.25 * math.exp(-((t - 0.8) / 0.06) ** 2)
    return 20.0 + 60.0 * (rise + bump + dip)


def wave(t):
    """The second gesture: a swing down and up twice, dying away."""
    return 60.0 - 30.0 * math.sin(2.0 * math.pi * 2.0 * t) * math.exp(-1.5 * t)


def take(rng, delay, speed, noise, shape=gesture):
    values = []
    for k in range(LENGTH):
        t = min(max((k / (LENGTH - 1) - delay) * speed, 0.0), 1.0)
        values.append(round(shape(t) + rng.gauss(0.0, noise), 3))
    return values


def write_lines(path, values):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\n") as out:
        for v in values:
            out.write(f"{v:.3f}\n")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    rng = random.Random(2026)
    take1 = take(rng, delay=0.0, speed=1.0, noise=0.4)
    take2 = take(rng, delay=0.03, speed=1.05, noise=0.5)
    write_lines(os.path.join(root, "TB", "input1.txt"), take1)
    write_lines(os.path.join(root, "TB", "input2.txt"), take2)

    # The window keeps the newest value at index 0, so take 2 is played from
    # its last sample to its first; its sample 0 arrives last and triggers
    # the comparison that matches.
    rest = [round(20.0 + rng.gauss(0.0, 0.3), 3) for _ in range(REST_VALUES)]
    write_lines(os.path.join(root, "examples", "stream.txt"),
                rest + take2[::-1])

    # its own generator, so that the first gesture's files stay as they were
    rng = random.Random(2027)
    wave1 = take(rng, delay=0.0, speed=1.0, noise=0.4, shape=wave)
    wave2 = take(rng, delay=0.03, speed=1.05, noise=0.5, shape=wave)
    write_lines(os.path.join(root, "examples", "wave1.txt"), wave1)
    write_lines(os.path.join(root, "examples", "wave2.txt"), wave2)
    rest = [round(60.0 + rng.gauss(0.0, 0.3), 3) for _ in range(REST_VALUES)]
    write_lines(os.path.join(root, "examples", "wave-stream.txt"),
                rest + wave2[::-1])


if __name__ == "__main__":
    main()
