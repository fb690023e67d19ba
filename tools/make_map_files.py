#!/usr/bin/env python3
"""Writes the map-definition files of resources/map_files.

"map_list" names the states; "<STATE>_map" holds the state's keyed blocks of
the section "Map" (state_, hemisphere_, projection_, zone_<projection>_,
ellipsoid_, datumshift_). Values are those of the public EPSG definitions.
Angles are degrees; lengths metres.

Run from the repository root: python3 tools/make_map_files.py
"""
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "map_files")

# Ellipsoids: semi-major axis and inverse flattening (EPSG 7030, 7019, 7004).
ELLIPSOIDS = {
    "WGS84": (6378137.0, 298.257223563),
    "GRS_1980": (6378137.0, 298.257222101),
    "GRS80": (6378137.0, 298.257222101),
    "B1841": (6377397.155, 299.1528128),
}


def axes(name):
    a, rf = ELLIPSOIDS[name]
    return a, a * (1.0 - 1.0 / rf)


def num(v):
    return repr(float(v))


def vec(values):
    return "{" + " ".join(num(v) for v in values) + "}"


def names(values):
    return "{" + " ".join(values) + "}"


def ellipsoid_block(name):
    a, b = axes(name)
    return [f"[ellipsoid_{name}]", f"abl = {vec((a, b))}", f"abw = {vec((a, b))}", f"abg = {vec((a, b))}"]


class State:
    def __init__(self, state, hemispheres=(), projections=(), zones=(), ellipsoids=(), datumshifts=()):
        self.state = state
        self.lines = [f"[state_{state}]", f"state = {state}"]
        for key, values in (("hemisphere", hemispheres), ("projection", projections), ("zone", zones),
                            ("ellipsoid", ellipsoids), ("datumshift", datumshifts)):
            if values:
                self.lines.append(f"{key} = {names(values)}")
        for e in ellipsoids:
            self.block(*ellipsoid_block(e))

    def block(self, *lines):
        self.lines.append("")
        self.lines.extend(lines)

    def params(self, key, **values):
        self.block(f"[{key}]", *[f"{k} = {num(v)}" for k, v in values.items()])

    def write(self):
        with open(os.path.join(OUT, self.state + "_map"), "w") as f:
            f.write("\n".join(self.lines) + "\n")


def utm_zones(projection, zones, s):
    for z in zones:
        s.params(f"zone_{projection}_{z}", cm=6 * z - 183)


states = []

# Geographic latitude / longitude on WGS 84 (EPSG 4326).
s = State("GEO-GLOBAL", projections=["GEO"], ellipsoids=["WGS84"])
states.append(s)

# UTM on WGS 84, zones 1 to 60, north (EPSG 326xx) and south (EPSG 327xx).
s = State("UTM-GLOBAL", hemispheres=["NORTH", "SOUTH"], projections=["UTM"],
          zones=[str(z) for z in range(1, 61)], ellipsoids=["WGS84", "GRS_1980", "GRS80"])
s.params("hemisphere_NORTH", y0=0.0)
s.params("hemisphere_SOUTH", y0=10000000.0)
s.params("projection_UTM", k0=0.9996, x0=500000.0, phi0=0.0)
utm_zones("UTM", range(1, 61), s)
states.append(s)

# Generic UTM on WGS 84, as UTM-GLOBAL.
s = State("GENERIC_UTM", hemispheres=["NORTH", "SOUTH"], projections=["UTM"],
          zones=[str(z) for z in range(1, 61)], ellipsoids=["WGS84"])
s.params("hemisphere_NORTH", y0=0.0)
s.params("hemisphere_SOUTH", y0=10000000.0)
s.params("projection_UTM", k0=0.9996, x0=500000.0, phi0=0.0)
utm_zones("UTM", range(1, 61), s)
states.append(s)

# Universal Polar Stereographic on WGS 84 (EPSG 5041, 5042).
s = State("UPS", hemispheres=["NORTH", "SOUTH"], projections=["UPS"], ellipsoids=["WGS84"])
s.params("hemisphere_NORTH", phi0=90.0)
s.params("hemisphere_SOUTH", phi0=-90.0)
s.params("projection_UPS", k0=0.994, x0=2000000.0, y0=2000000.0, cm=0.0)
states.append(s)

# WGS 84 / Pseudo-Mercator (EPSG 3857).
s = State("BING", projections=["BING"], ellipsoids=["WGS84"])
s.params("projection_BING", k0=1.0, x0=0.0, y0=0.0, cm=0.0, phi0=0.0)
states.append(s)

# CH1903+ / LV95 (EPSG 2056): oblique Mercator on Bessel 1841, shift to WGS 84
# by the three translations of EPSG 1676.
s = State("SWITZERLAND", hemispheres=["NORTH"], projections=["CHOM"], ellipsoids=["B1841"],
          datumshifts=["CH1903+"])
s.params("projection_CHOM", k0=1.0, x0=2600000.0, y0=1200000.0, phi0=46.95240555555556,
         cm=7.439583333333333, phi1=90.0)
s.block("[datumshift_CH1903+]", "dsp = {674.374 15.056 405.346 0.0 0.0 0.0 0.0 0.0 3.0}")
states.append(s)

# GDA94 / MGA zones 48 to 58 (EPSG 28348 to 28358).
s = State("AUSTRALIA", hemispheres=["SOUTH"], projections=["UTM"], zones=[str(z) for z in range(48, 59)],
          ellipsoids=["GRS_1980"], datumshifts=["GDA94", "GDA_1994"])
s.params("hemisphere_SOUTH", y0=10000000.0)
s.params("projection_UTM", k0=0.9996, x0=500000.0, phi0=0.0)
utm_zones("UTM", range(48, 59), s)
s.block("[datumshift_GDA94]", "dsp = {0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 3.0}")
s.block("[datumshift_GDA_1994]", "dsp = {0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 3.0}")
states.append(s)

# ETRS89 / LAEA Europe (EPSG 3035).
s = State("ETRS89_LAEA_EUROPE", hemispheres=["NORTH"], projections=["LAMBERT_AZIMUTHAL_EQUALAREA"],
          ellipsoids=["GRS_1980"])
s.params("projection_LAMBERT_AZIMUTHAL_EQUALAREA", x0=4321000.0, y0=3210000.0, cm=10.0, phi0=52.0)
states.append(s)

# Japan Plane Rectangular zones I to XIX (EPSG 2443 to 2461 on JGD2000,
# 6669 to 6687 on JGD2011).
PLANE = [(129.5, 33.0), (131.0, 33.0), (132.0 + 10.0 / 60.0, 36.0), (133.5, 33.0), (134.0 + 20.0 / 60.0, 36.0),
         (136.0, 36.0), (137.0 + 10.0 / 60.0, 36.0), (138.5, 36.0), (139.0 + 50.0 / 60.0, 36.0),
         (140.0 + 50.0 / 60.0, 40.0), (140.25, 44.0), (142.25, 44.0), (144.25, 44.0), (142.0, 26.0),
         (127.5, 26.0), (124.0, 26.0), (131.0, 26.0), (136.0, 20.0), (154.0, 26.0)]
for datum in ("JGD2000", "JGD2011"):
    s = State("JAPAN_JPRC_" + datum, hemispheres=["NORTH"], projections=["TM"],
              zones=[str(z) for z in range(1, 20)], ellipsoids=["GRS_1980"])
    s.params("projection_TM", k0=0.9999, x0=0.0, y0=0.0)
    for z, (cm, phi0) in enumerate(PLANE, start=1):
        s.params(f"zone_TM_{z}", cm=cm, phi0=phi0)
    states.append(s)
    # JGD2000 / JGD2011 UTM zones 51N to 56N (EPSG 3097 to 3102, 6688 to 6692).
    s = State("JAPAN_UTM_" + datum, hemispheres=["NORTH"], projections=["UTM"],
              zones=[str(z) for z in range(51, 57)], ellipsoids=["GRS_1980"])
    s.params("projection_UTM", k0=0.9996, x0=500000.0, y0=0.0, phi0=0.0)
    utm_zones("UTM", range(51, 57), s)
    states.append(s)

# Geographic JGD2000 and JGD2011 (EPSG 4612, 6668).
for name in ("GEO-JGD_2000", "GEO-JGD_2011"):
    states.append(State(name, projections=["GEO"], ellipsoids=["GRS_1980"]))

os.makedirs(OUT, exist_ok=True)
for s in states:
    s.write()
with open(os.path.join(OUT, "map_list"), "w") as f:
    f.write("\n".join(s.state for s in states) + "\n")
