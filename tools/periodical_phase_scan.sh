#!/usr/bin/env bash
# How well the periodical model finds annual signals of every phase.
#
#   bash tools/periodical_phase_scan.sh [WORK_DIR]     (default: phase-scan in the tree)
#
# Generates a demo stack of 146 x 50 pixels and 60 dates (pellimor_demo_data)
# and rewrites its periodical band (rows 30-39) so that column c holds an
# annual signal of phase c * 365.25 / 146 days: the band's offset and rate,
# amplitude 5 mm, Gaussian noise of sigma 0.5 mm (seeded), its no-data
# samples left as they are. Runs the analytical command on it twice, with
# the example parameter limits (period fixed at 365.25 days, phase 0 to
# 365.25, amplitude -100 to 100) and with the period free within 300 to 430
# days, and prints for each the share of the band's pixels whose fit reaches
# the noise (RMSE below 2 sigma) per band of phases; then, for the run with
# the period fixed, the share of the pixels of every band of the stack whose
# sum of squared residuals lies more than 1% above the exact least-squares
# optimum of the model (linear once the period is fixed).
#
# PELLIMOR_BIN names the pellimor binary to run and PELLIMOR_DEMO_BIN the
# generator; without them both are built (Release, in build-bench).
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
fail() {
  echo "periodical_phase_scan: $*" >&2
  exit 1
}

pellimor="${PELLIMOR_BIN:-}"
demo="${PELLIMOR_DEMO_BIN:-}"
if [ -z "$pellimor" ] || [ -z "$demo" ]; then
  build="$root/build-bench"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLIMOR_BUILD_TESTS=OFF -DPELLIMOR_BUILD_BENCH=OFF \
    >/dev/null || fail "configuring the build failed"
  cmake --build "$build" -j "${PELLIMOR_JOBS:-$(nproc)}" --target pellimor pellimor_demo_data >/dev/null ||
    fail "the build failed"
  pellimor="${pellimor:-$build/pellimor}"
  demo="${demo:-$build/tools/pellimor_demo_data}"
fi

run="${1:-$root/phase-scan}"
rm -rf "$run"
mkdir -p "$run/install" "$run/work" || fail "cannot create $run"
while IFS= read -r line || [ -n "$line" ]; do
  line="${line//@RESOURCES_DIR@/"$root/resources"}"
  line="${line//@WORKING_DIR@/"$run/work"}"
  line="${line//@INSTALL_DIR@/"$run/install"}"
  printf '%s\n' "$line"
done < resources/Orvanta_configuration.ini.template > "$run/install/Orvanta_configuration.ini"

"$demo" --output "$run/data" --width 146 --height 50 --dates 60 >/dev/null || fail "generating the stack failed"

# The periodical band rewritten, one phase per column.
python3 - "$run/data" <<'PY' || fail "cannot rewrite the periodical band"
import math, os, random, struct, sys
data = sys.argv[1]
values, band = {}, None
for line in open(os.path.join(data, 'ground_truth.txt')):
    w = line.split()
    if not w or w[0].startswith('#'):
        continue
    if w[0] == 'region' and w[1] == 'Periodical':
        band = (int(w[3]), int(w[4]), {k: float(v) for k, v in (x.split('=') for x in w[8:])})
    elif len(w) >= 3 and w[1] == '=':
        values[w[0]] = w[2]
width, dates = int(values['width']), int(values['dates'])
first_day, step = int(values['first_day_number']), int(values['date_step_days'])
null = float(values['null_value'])
first_row, last_row, coef = band
rng = random.Random(2201)
inputs = sorted(f for f in os.listdir(os.path.join(data, 'input')) if f.endswith('_disp_geo'))
assert len(inputs) == dates
for i, name in enumerate(inputs):
    path = os.path.join(data, 'input', name)
    raster = list(struct.unpack('<%df' % (os.path.getsize(path) // 4), open(path, 'rb').read()))
    t = first_day + step * i
    for r in range(first_row, last_row + 1):
        for c in range(width):
            k = r * width + c
            if raster[k] == null:
                continue
            phase = c * 365.25 / width
            raster[k] = (coef['a0'] + coef['a1'] * t / 365.0 + 5.0 * math.sin(2.0 * math.pi * (t - phase) / 365.25)
                         + rng.gauss(0.0, 0.5))
    open(path, 'wb').write(struct.pack('<%df' % len(raster), *raster))
PY

# Runs the analytical command with the period limits given; the Periodical_rms raster.
analyse() {
  local name="$1" low="$2" high="$3"
  local param="$run/data/phase_scan_$name.xml"
  python3 - "$run/data/kalvo_analitical_parameters.xml" "$param" "$low" "$high" "$run/data/output/$name" <<'PY' ||
import re, sys
source, target, low, high, out = sys.argv[1:6]
text = open(source).read()
for key, value in (('orvanta_trace_level', '0'), ('generate_fitted_ts', 'NotOK'), ('linear_fit', 'NotOK'),
                   ('quadratic_fit', 'NotOK'), ('periodical_fit_a4_min', low), ('periodical_fit_a4_max', high),
                   ('out_root_name', out)):
    text = re.sub('<%s>[^<]*</%s>' % (key, key), '<%s>%s</%s>' % (key, value, key), text)
open(target, 'w').write(text)
PY
    fail "cannot write $param"
  env -i PATH="$PATH" HOME="${HOME:-/root}" ORVANTA_INIT_DIR="$run/install" ORVANTA_WORKING_DIR="$run/work" \
    "$pellimor" "main_kalvo_analitical#$param" >/dev/null 2>&1 || fail "the run '$name' failed"
}
analyse fixed 365.25 365.25
analyse free 300 430

python3 - "$run/data" <<'PY'
import os, struct, sys
data = sys.argv[1]
values, band = {}, None
for line in open(os.path.join(data, 'ground_truth.txt')):
    w = line.split()
    if not w or w[0].startswith('#'):
        continue
    if w[0] == 'region' and w[1] == 'Periodical':
        band = (int(w[3]), int(w[4]))
    elif len(w) >= 3 and w[1] == '=':
        values[w[0]] = w[2]
width, null, sigma = int(values['width']), float(values['null_value']), float(values['noise_sigma'])
bands = [(0, 45), (45, 90), (90, 180), (180, 270), (270, 320), (320, 365.25)]
print('share of the periodical band\'s pixels with RMSE < 2 sigma (%g), per phase of the signal (days)' % (2 * sigma))
print('%-24s' % 'period' + ''.join('%11s' % ('%g-%g' % b) for b in bands) + '%9s' % 'all')
for name, label in (('fixed', 'fixed at 365.25'), ('free', 'free within 300-430')):
    path = os.path.join(data, 'output', name + '_Periodical', 'Periodical_rms')
    rms = struct.unpack('<%df' % (os.path.getsize(path) // 4), open(path, 'rb').read())
    hits, counts = [0] * len(bands), [0] * len(bands)
    for r in range(band[0], band[1] + 1):
        for c in range(width):
            phase = c * 365.25 / width
            b = next(j for j, (lo, hi) in enumerate(bands) if lo <= phase < hi or (j == len(bands) - 1))
            counts[b] += 1
            v = rms[r * width + c]
            if v != null and v == v and v < 2 * sigma:
                hits[b] += 1
    print('%-24s' % label + ''.join('%10.1f%%' % (100.0 * h / n) for h, n in zip(hits, counts)) +
          '%8.1f%%' % (100.0 * sum(hits) / sum(counts)))
PY

python3 - "$run/data" <<'PY'
import math, os, struct, sys
data = sys.argv[1]
values, regions = {}, []
for line in open(os.path.join(data, 'ground_truth.txt')):
    w = line.split()
    if not w or w[0].startswith('#'):
        continue
    if w[0] == 'region':
        regions.append((w[1], int(w[3]), int(w[4])))
    elif len(w) >= 3 and w[1] == '=':
        values[w[0]] = w[2]
width, null = int(values['width']), float(values['null_value'])
first_day, step = int(values['first_day_number']), int(values['date_step_days'])
def floats(path):
    return struct.unpack('<%df' % (os.path.getsize(path) // 4), open(path, 'rb').read())
inputs = sorted(f for f in os.listdir(os.path.join(data, 'input')) if f.endswith('_disp_geo'))
stack = [floats(os.path.join(data, 'input', f)) for f in inputs]
days = [first_day + step * i for i in range(len(inputs))]
rms = floats(os.path.join(data, 'output', 'fixed_Periodical', 'Periodical_rms'))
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
print('share of pixels whose sum of squares lies more than 1% above the exact optimum (period fixed at 365.25)')
total = [0, 0]
for name, first, last in regions:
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
                       [math.sin(2 * math.pi * d / 365.25) for d in t], [math.cos(2 * math.pi * d / 365.25) for d in t]]
            count += 1
            if rms[k] * rms[k] * len(t) > 1.01 * least_squares(columns, y):
                above += 1
    total[0] += above
    total[1] += count
    print('  %-17s %6.1f%% of %d' % (name, 100.0 * above / max(count, 1), count))
print('  %-17s %6.1f%% of %d' % ('all', 100.0 * total[0] / max(total[1], 1), total[1]))
PY
