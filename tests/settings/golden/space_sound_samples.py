#!/usr/bin/env python3
"""Independent reference for the space-switch cues: prints C++ table rows of selected samples.

Written from the formulas alone (not from the C++ code), in double precision like the program.
Run: python3 space_sound_samples.py > ../SpaceSoundGolden.inc
"""
import math

R = 44100.0
DURATIONS = {"woodenTap": 0.12, "nordicIndicator": 0.16, "feltMallet": 0.22, "paperBrush": 0.18,
             "glassTick": 0.15, "airySwish": 0.24}
MASK = (1 << 64) - 1


def sine(f, t):
    return math.sin(2 * math.pi * f * t)


def sq(t, length):
    return math.sin(math.pi * t / length) ** 2


def samples(style):
    n = int(R * DURATIONS[style])
    out = [0.0] * n
    state = 0x5350414345
    p = 0.0
    for i in range(1, n):
        t = i / R
        state = (state * 0x5851F42D4C957F2D + 1) & MASK
        raw = (state >> 32) / 4294967295.0 * 2 - 1
        h = p + (raw - p) * 0.14
        d = h - p
        p = h
        a = 1 - math.exp(-t / 0.0025)
        r = min((n - 1 - i) / (0.012 * R), 1.0)
        if style == "woodenTap":
            u = a * (0.46 * math.exp(-48 * t) * sine(410, t) + 0.19 * math.exp(-78 * t) * sine(970, t)) \
                + math.exp(-14 * t) * sq(t, 0.12) * (0.08 * h + 0.28 * d)
        elif style == "nordicIndicator":
            u = 0.16 * math.exp(-29 * t) * sine(235, t) \
                + a * (0.42 * math.exp(-76 * t) * sine(640, t) + 0.16 * math.exp(-128 * t) * sine(1720, t)) \
                + 0.18 * math.exp(-82 * t) * d
        elif style == "feltMallet":
            u = a * (0.48 * sine(260, t) + 0.08 * sine(715, t)) * math.exp(-24 * t)
        elif style == "paperBrush":
            u = sq(t, 0.18) * (0.25 * h + 0.9 * d)
        elif style == "glassTick":
            u = a * (0.27 * sine(1450, t) + 0.12 * sine(2317, t)) * math.exp(-44 * t)
        else:
            u = sq(t, 0.24) * 0.9 * h
        out[i] = max(-1.0, min(1.0, r * u))
    return out


def piano(first, second):
    n = int(R * 0.62)
    out = []
    for i in range(n):
        t = i / R

        def note(m, s):
            w = 2 * math.pi * 440 * 2 ** ((m - 69) / 12)
            return 0.42 * math.exp(-4.8 * s) * min(s / 0.012, 1) * (
                math.sin(w * s) + 0.24 * math.sin(2.01 * w * s) + 0.08 * math.sin(3.97 * w * s))
        v = note(first, t) + (note(second, t - 0.16) if t >= 0.16 else 0)
        out.append(max(-1.0, min(1.0, v)))
    return out


for style in DURATIONS:
    s = samples(style)
    for i in (1, 7, 100, 1234, len(s) // 2, len(s) - 300, len(s) - 2):
        print(f'    {{"{style}", {i}, {s[i]!r}}},')
p = piano(62, 69)
for i in (1, 500, 7056, 7100, 20000, len(p) - 1):
    print(f'    {{"piano", {i}, {p[i]!r}}},')
