#!/usr/bin/env bash
# The main job on a generated demo data set:
#   1. installs the build dependencies (tools/install_deps.sh);
#   2. builds pellimor and the demo data generator from scratch in build-demo
#      (Release);
#   3. lays out demo-run/: install/ with the configuration file written from
#      resources/Orvanta_configuration.ini.template, work/ as the working
#      folder, data/ with the synthetic data set (pellimor_demo_data);
#   4. runs the three commands in order as the calling application does (one
#      argument, ORVANTA_INIT_DIR and ORVANTA_WORKING_DIR set): analytical
#      modelling, phenomenological modelling (twice: with the external series
#      as a table and as a list of geocoded rasters on a coarser grid of
#      their own), classification of the four models of the table run;
#      reports, per command, the exit status, the working and error files
#      and the generated files;
#   5. prints, per region of the ground truth, the median coefficients that
#      the region's own model recovered beside the true ones, and the share
#      of its pixels given each class before and after the majority filter
#      beside the expected class (tools/class_shares.py), and where the
#      outputs are.
# The exit status is 0 only when every run succeeded and left its outputs.
# Arguments are passed to the generator (for example --width 200 --seed 7).
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

fail() {
  echo "run_demo: $*" >&2
  exit 1
}

echo "== dependencies =="
bash tools/install_deps.sh || fail "installing the dependencies failed"

echo "== build (Release, build-demo) =="
build="$root/build-demo"
rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLIMOR_BUILD_TESTS=OFF \
  -DPELLIMOR_BUILD_BENCH=OFF || fail "configuring the build failed"
cmake --build "$build" -j "${PELLIMOR_JOBS:-$(nproc)}" --target pellimor pellimor_demo_data || fail "the build failed"

echo "== demo-run layout =="
run="$root/demo-run"
rm -rf "$run"
mkdir -p "$run/install" "$run/work" "$run/data" || fail "cannot create $run"
config="$run/install/Orvanta_configuration.ini"
source "$root/tools/run_folder.sh"
write_run_configuration "$root" "$run" || fail "cannot write $config"
echo "configuration file: $config"

echo "== demo data =="
"$build/tools/pellimor_demo_data" --output "$run/data" "$@" || fail "generating the demo data failed"

working="$run/work/Process.working"
status_all=0

# Runs one command and reports what happened; its exit status.
run_command() {
  local command="$1" param="$2"
  local argument="$command#$param"
  echo "== run: $command =="
  echo "pellimor \"$argument\""
  echo "  ORVANTA_INIT_DIR=$run/install"
  echo "  ORVANTA_WORKING_DIR=$run/work"
  env -i PATH="$PATH" HOME="${HOME:-/root}" \
    ORVANTA_INIT_DIR="$run/install" ORVANTA_WORKING_DIR="$run/work" \
    "$build/pellimor" "$argument"
  local status=$?
  echo "exit status: $status"
  if [ -f "$working" ]; then
    echo "working file ($working):"
    sed 's/^/  | /' "$working"
  else
    echo "working file ($working): not present (deleted at a successful end)"
  fi
  if [ -f "${working}_error" ]; then
    echo "error file (${working}_error):"
    sed 's/^/  | /' "${working}_error"
  fi
  if [ -f "${working}_generated_files.list" ]; then
    echo "generated files (${working}_generated_files.list):"
    sed 's/^/  | /' "${working}_generated_files.list"
  fi
  return "$status"
}

run_command main_kalvo_analitical "$run/data/kalvo_analitical_parameters.xml" || status_all=1
run_command main_kalvo_phenomenological "$run/data/kalvo_phenomenological_parameters.xml" || status_all=1
run_command main_kalvo_phenomenological "$run/data/kalvo_phenomenological_rasters_parameters.xml" || status_all=1
run_command main_kalvo_classify "$run/data/kalvo_classify_parameters.xml" || status_all=1

echo "== logs =="
for f in "$run/work/Process.log" "$run/work/Process.trace"; do
  [ -f "$f" ] && echo "$(basename "$f"): $f"
done
echo "ground truth of the data set: $run/data/ground_truth.txt"

# Every model leaves its meta file.
out="$run/data/output"
for meta in "$out/kalvo_analitical_Linear/Linear_meta" "$out/kalvo_analitical_Quadratic/Quadratic_meta" \
            "$out/kalvo_analitical_Periodical/Periodical_meta" \
            "$out/kalvo_phenomenological_external_series/external_series_meta" \
            "$out/kalvo_phenomenological_external_rasters/external_rasters_meta" \
            "$out/kalvo_classification/classification" "$out/kalvo_classification/classification_filtered" \
            "$out/kalvo_classification/classification_meta"; do
  if [ -f "$meta" ]; then
    echo "output: $meta"
  else
    echo "output: MISSING ($meta)"
    status_all=1
  fi
done
[ "$status_all" -eq 0 ] || { echo "RESULT: a run failed; see the reports above." >&2; exit 1; }

echo "== recovered coefficients: median per region against the ground truth =="
PYTHONPATH="$root/tools" python3 - "$run/data/ground_truth.txt" "$out" <<'PY'
import math, os, sys
from demo_truth import read_floats as floats, read_truth
truth_path, out = sys.argv[1], sys.argv[2]
values, regions, _ = read_truth(truth_path)
regions = [(name, first, last, list(coefs.values())) for name, first, last, coefs in regions]
width, null = int(values['width']), float(values['null_value'])
folders = {'Linear': 'kalvo_analitical_Linear', 'Quadratic': 'kalvo_analitical_Quadratic',
           'Periodical': 'kalvo_analitical_Periodical', 'Phenomenological': 'kalvo_phenomenological_external_series'}
names = {'Phenomenological': 'external_series'}
def median(v):
    v = sorted(v)
    return v[len(v) // 2] if v else float('nan')
print('%-17s %-5s %14s %14s' % ('region', 'coef', 'true', 'median fit'))
for name, first, last, coefs in regions:
    if name not in folders:
        continue
    base = os.path.join(out, folders[name], names.get(name, name))
    pixels = [r * width + c for r in range(first, last + 1) for c in range(width)]
    rasters = [floats('%s_a%d' % (base, j)) for j in range(len(coefs))]
    fitted = [[raster[p] for raster in rasters] for p in pixels]
    fitted = [a for a in fitted if all(v != null and not math.isnan(v) for v in a)]
    if name == 'Periodical':
        # The same curve in the truth's form: a positive amplitude (-a2 with
        # a3 moved by half a period) and the phase within one period.
        for a in fitted:
            if a[2] < 0:
                a[2], a[3] = -a[2], a[3] + a[4] / 2
            a[3] %= a[4]
    for j, true in enumerate(coefs):
        print('%-17s a%-4d %14.6g %14.6g' % (name, j, true, median([a[j] for a in fitted])))
    rms = floats(base + '_rms')
    got = [rms[r * width + c] for r in range(first, last + 1) for c in range(width)]
    print('%-17s %-5s %14s %14.6g' % (name, 'rms', values['noise_sigma'], median([v for v in got if v != null])))
print('(Periodical: a2 and a3 as the same curve with a positive amplitude and the phase within one period.)')
# The raster-list run: its rasters hold the series times
# F = 1 + 0.25*column/width + 0.25*row/height, so a2 * F is the weight of the truth.
height = int(values['height'])
base = os.path.join(out, 'kalvo_phenomenological_external_rasters', 'external_rasters')
for name, first, last, coefs in regions:
    if name != 'Phenomenological':
        continue
    pixels = [(r, c) for r in range(first, last + 1) for c in range(width)]
    for j, true in enumerate(coefs):
        raster = floats('%s_a%d' % (base, j))
        scale = (lambda r, c: 1 + 0.25 * c / width + 0.25 * r / height) if j == 2 else (lambda r, c: 1.0)
        got = [raster[r * width + c] * scale(r, c) for r, c in pixels if raster[r * width + c] != null]
        print('%-17s %-5s %14.6g %14.6g' % ('Phen. (rasters)', 'a%d%s' % (j, '*F' if j == 2 else ''), true,
                                            median(got)))
PY
echo "== class shares per region (expected: No Displacement for the flat region, the region's model otherwise) =="
python3 "$root/tools/class_shares.py" "$run/data/ground_truth.txt" "$out/kalvo_classification" ||
  fail "cannot read the class rasters"
echo "(The quadratic, periodical and phenomenological models contain the linear one: on a linear series"
echo " with noise the information criterion prefers one of them wherever the noise happens to fit its"
echo " extra terms, for one term more about one pixel in six. So the Linear region's share before the"
echo " filter is lower than the others'; the majority filter gives most of those pixels back.)"
echo "RESULT: every run succeeded; outputs in $out"
exit 0
