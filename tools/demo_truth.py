"""The demo generator's ground truth and rasters, read the one way the tools share.

read_truth(path) -> (values, regions, noisy):
  values   the "name = value" lines (texts);
  regions  per "region NAME rows FIRST LAST columns FIRST LAST k=v ..." line,
           in file order: (name, first row, last row, {coefficient: value}),
           the coefficients in the line's order;
  noisy    per "noisy row R column C" line: (R, C).
read_floats(path) -> the little-endian float32 cells of a raster file.
"""
import array
import sys


def read_truth(path):
    values, regions, noisy = {}, [], []
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if words[0] == "region":
                coefficients = {k: float(v) for k, v in (w.split("=") for w in words[8:])}
                regions.append((words[1], int(words[3]), int(words[4]), coefficients))
            elif words[0] == "noisy":
                noisy.append((int(words[2]), int(words[4])))
            elif len(words) >= 3 and words[1] == "=":
                values[words[0]] = words[2]
    return values, regions, noisy


def read_floats(path):
    data = array.array("f")
    with open(path, "rb") as f:
        data.frombytes(f.read())
    if sys.byteorder != "little":
        data.byteswap()
    return data
