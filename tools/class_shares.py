#!/usr/bin/env python3
"""Per-region class shares of a classification run on the demo data set.

Usage: class_shares.py GROUND_TRUTH CLASS_FOLDER

Reads the regions and noisy pixels of the demo generator's ground truth, the
class rasters "classification" and "classification_filtered" (little-endian
float32) of the classification folder and the class names of the ENVI header
of "classification", and prints, per region, the share of its pixels given
each class before and after the majority filter, beside the expected class.
Exits with 1 when a file is missing.
"""
import os
import sys

from demo_truth import read_floats, read_truth


def class_names(hdr_path):
    with open(hdr_path) as f:
        text = f.read()
    at = text.find("class names")
    if at < 0:
        return []
    start = text.find("{", at)
    end = text.find("}", start)
    return [name.strip() for name in text[start + 1:end].split(",")]


def label(value, names):
    if value != value:
        return "no data (NaN)"
    index = int(value)
    if index == value and 0 <= index < len(names):
        return names[index]
    return "no data (%g)" % value


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    truth_path, folder = argv[1], argv[2]
    raw_path = os.path.join(folder, "classification")
    filtered_path = os.path.join(folder, "classification_filtered")
    for path in (truth_path, raw_path, raw_path + ".hdr"):
        if not os.path.isfile(path):
            print("class_shares: missing %s" % path, file=sys.stderr)
            return 1
    values, regions, noisy = read_truth(truth_path)
    width, height = int(values["width"]), int(values["height"])
    names = class_names(raw_path + ".hdr")
    rasters = [("unfiltered", read_floats(raw_path))]
    if os.path.isfile(filtered_path):
        rasters.append(("filtered", read_floats(filtered_path)))

    for name, first, last, _ in regions:
        expected = "No Displacement" if name == "none" else name
        if name == "Phenomenological":
            # The phenomenological model is named after its external series.
            expected = os.path.splitext(os.path.basename(values.get("external_series", "")))[0]
        print("region %s (rows %d-%d): expected \"%s\"" % (name, first, last, expected))
        for title, data in rasters:
            counts = {}
            for r in range(first, last + 1):
                for c in range(width):
                    key = label(data[r * width + c], names)
                    counts[key] = counts.get(key, 0) + 1
            total = (last - first + 1) * width
            shares = sorted(counts.items(), key=lambda kv: -kv[1])
            text = ", ".join("%s %.1f%%" % (k, 100.0 * v / total) for k, v in shares)
            hit = 100.0 * counts.get(expected, 0) / total
            print("  %-10s expected class %.1f%% | %s" % (title, hit, text))
    if noisy:
        data = rasters[0][1]
        unclassified = sum(1 for r, c in noisy if label(data[r * width + c], names) == "Unclassified")
        print("noisy pixels: %d of %d \"Unclassified\" before the filter" % (unclassified, len(noisy)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
