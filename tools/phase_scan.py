#!/usr/bin/env python3
"""The data and the figures of tools/periodical_phase_scan.sh.

Usage:
  phase_scan.py rewrite DATA
      rewrites the periodical band of the demo stack in DATA so that column c
      holds an annual signal of phase c * 365.25 / width days (the band's
      offset and rate, amplitude 5 mm, seeded Gaussian noise of sigma 0.5 mm),
      its no-data samples left as they are;
  phase_scan.py params SOURCE TARGET LOW HIGH OUT
      writes the analytical parameter file TARGET from SOURCE: the periodical
      model alone, the period limits LOW and HIGH, output root OUT, trace and
      fitted series off;
  phase_scan.py report DATA
      prints the share of the band's pixels whose fit reaches the noise per
      band of phases (runs "fixed" and "free"), then the share of every
      region's pixels whose sum of squares lies more than 1% above the exact
      optimum of the fixed-period model (linear once the period is fixed).
"""
import math
import os
import random
import re
import struct
import sys

from demo_truth import read_floats, read_truth

PHASE_BANDS = [(0, 45), (45, 90), (90, 180), (180, 270), (270, 320), (320, 365.25)]


def inputs_of(data):
    return sorted(f for f in os.listdir(os.path.join(data, "input")) if f.endswith("_disp_geo"))


def periodical_region(regions):
    return next(r for r in regions if r[0] == "Periodical")


def rewrite(data):
    values, regions, _ = read_truth(os.path.join(data, "ground_truth.txt"))
    width, dates = int(values["width"]), int(values["dates"])
    first_day, step = int(values["first_day_number"]), int(values["date_step_days"])
    null = float(values["null_value"])
    _, first_row, last_row, coef = periodical_region(regions)
    rng = random.Random(2201)
    inputs = inputs_of(data)
    assert len(inputs) == dates
    for i, name in enumerate(inputs):
        path = os.path.join(data, "input", name)
        raster = list(struct.unpack("<%df" % (os.path.getsize(path) // 4), open(path, "rb").read()))
        t = first_day + step * i
        for r in range(first_row, last_row + 1):
            for c in range(width):
                k = r * width + c
                if raster[k] == null:
                    continue
                phase = c * 365.25 / width
                raster[k] = (coef["a0"] + coef["a1"] * t / 365.0 +
                             5.0 * math.sin(2.0 * math.pi * (t - phase) / 365.25) + rng.gauss(0.0, 0.5))
        open(path, "wb").write(struct.pack("<%df" % len(raster), *raster))


def params(source, target, low, high, out):
    text = open(source).read()
    for key, value in (("orvanta_trace_level", "0"), ("generate_fitted_ts", "NotOK"), ("linear_fit", "NotOK"),
                       ("quadratic_fit", "NotOK"), ("periodical_fit_a4_min", low), ("periodical_fit_a4_max", high),
                       ("out_root_name", out)):
        text = re.sub("<%s>[^<]*</%s>" % (key, key), "<%s>%s</%s>" % (key, value, key), text)
    open(target, "w").write(text)


def least_squares(columns, y):
    # Normal equations, Gauss-Jordan with partial pivoting; the sum of squares.
    n = len(columns)
    a = [[sum(p * q for p, q in zip(ci, cj)) for cj in columns] + [sum(p * v for p, v in zip(ci, y))] for ci in columns]
    for c in range(n):
        k = max(range(c, n), key=lambda r: abs(a[r][c]))
        a[c], a[k] = a[k], a[c]
        for r in range(n):
            if r != c:
                f = a[r][c] / a[c][c]
                a[r] = [x - f * z for x, z in zip(a[r], a[c])]
    x = [a[i][n] / a[i][i] for i in range(n)]
    return sum((v - sum(x[j] * columns[j][i] for j in range(n))) ** 2 for i, v in enumerate(y))


def report(data):
    values, regions, _ = read_truth(os.path.join(data, "ground_truth.txt"))
    width, null, sigma = int(values["width"]), float(values["null_value"]), float(values["noise_sigma"])
    first_day, step = int(values["first_day_number"]), int(values["date_step_days"])
    _, band_first, band_last, _ = periodical_region(regions)

    print("share of the periodical band's pixels with RMSE < 2 sigma (%g), per phase of the signal (days)" %
          (2 * sigma))
    print("%-24s" % "period" + "".join("%11s" % ("%g-%g" % b) for b in PHASE_BANDS) + "%9s" % "all")
    for name, label in (("fixed", "fixed at 365.25"), ("free", "free within 300-430")):
        rms = read_floats(os.path.join(data, "output", name + "_Periodical", "Periodical_rms"))
        hits, counts = [0] * len(PHASE_BANDS), [0] * len(PHASE_BANDS)
        for r in range(band_first, band_last + 1):
            for c in range(width):
                phase = c * 365.25 / width
                b = next(j for j, (lo, hi) in enumerate(PHASE_BANDS) if lo <= phase < hi or j == len(PHASE_BANDS) - 1)
                counts[b] += 1
                v = rms[r * width + c]
                if v != null and v == v and v < 2 * sigma:
                    hits[b] += 1
        print("%-24s" % label + "".join("%10.1f%%" % (100.0 * h / n) for h, n in zip(hits, counts)) +
              "%8.1f%%" % (100.0 * sum(hits) / sum(counts)))

    inputs = inputs_of(data)
    stack = [read_floats(os.path.join(data, "input", f)) for f in inputs]
    days = [first_day + step * i for i in range(len(inputs))]
    rms = read_floats(os.path.join(data, "output", "fixed_Periodical", "Periodical_rms"))
    print("share of pixels whose sum of squares lies more than 1% above the exact optimum (period fixed at 365.25)")
    total = [0, 0]
    for name, first, last, _ in regions:
        above = count = 0
        for r in range(first, last + 1):
            for c in range(width):
                k = r * width + c
                t = [d for i, d in enumerate(days) if stack[i][k] != null]
                y = [stack[i][k] for i in range(len(days)) if stack[i][k] != null]
                if len(t) < 5 or rms[k] == null:
                    continue
                centre = sum(t) / len(t)
                columns = [[1.0] * len(t), [(d - centre) / 365.0 for d in t],
                           [math.sin(2 * math.pi * d / 365.25) for d in t],
                           [math.cos(2 * math.pi * d / 365.25) for d in t]]
                count += 1
                if rms[k] * rms[k] * len(t) > 1.01 * least_squares(columns, y):
                    above += 1
        total[0] += above
        total[1] += count
        print("  %-17s %6.1f%% of %d" % (name, 100.0 * above / max(count, 1), count))
    print("  %-17s %6.1f%% of %d" % ("all", 100.0 * total[0] / max(total[1], 1), total[1]))


def main(argv):
    commands = {"rewrite": (rewrite, 1), "params": (params, 5), "report": (report, 1)}
    if len(argv) < 2 or argv[1] not in commands or len(argv) - 2 != commands[argv[1]][1]:
        print(__doc__, file=sys.stderr)
        return 2
    commands[argv[1]][0](*argv[2:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
