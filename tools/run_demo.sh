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
#      modelling, phenomenological modelling, classification; after each it
#      reports the exit status, working file, error file and generated files;
#   5. prints, per region of the ground truth, the share of its pixels given
#      each class before and after the majority filter, beside the expected
#      class (tools/class_shares.py).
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
cmake --build "$build" -j "$(nproc)" --target pellimor pellimor_demo_data || fail "the build failed"

echo "== demo-run layout =="
run="$root/demo-run"
rm -rf "$run"
mkdir -p "$run/install" "$run/work" "$run/data" || fail "cannot create $run"
config="$run/install/Orvanta_configuration.ini"
while IFS= read -r line || [ -n "$line" ]; do
  line="${line//@RESOURCES_DIR@/"$root/resources"}"
  line="${line//@WORKING_DIR@/"$run/work"}"
  line="${line//@INSTALL_DIR@/"$run/install"}"
  printf '%s\n' "$line"
done < resources/Orvanta_configuration.ini.template > "$config" || fail "cannot write $config"
echo "configuration file: $config"

echo "== demo data =="
"$build/tools/pellimor_demo_data" --output "$run/data" "$@" || fail "generating the demo data failed"

working="$run/work/Process.working"
generated="${working}_generated_files.list"

# Runs one command as the calling application does and reports what
# happened; returns the command's exit status.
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
  local error_file="${working}_error"
  if [ -f "$error_file" ]; then
    echo "error file ($error_file):"
    sed 's/^/  | /' "$error_file"
  fi
  if [ -f "$generated" ]; then
    echo "generated files ($generated):"
    sed 's/^/  | /' "$generated"
  fi
  return "$status"
}

# Every listed file must exist after a successful run.
require_outputs() {
  local missing=0 f
  for f in "$@"; do
    if [ -f "$f" ]; then
      echo "output: $f"
    else
      echo "output: MISSING ($f)"
      missing=1
    fi
  done
  return "$missing"
}

out="$run/data/output"
run_command main_kalvo_analitical "$run/data/kalvo_analitical_parameters.xml" ||
  fail "the analytical modelling run failed; see the reports above"
require_outputs "$out"/kalvo_analitical_{Linear/Linear,Quadratic/Quadratic,Periodical/Periodical}_meta ||
  fail "the analytical modelling run ended with status 0 but left no complete output"

run_command main_kalvo_phenomenological "$run/data/kalvo_phenomenological_parameters.xml" ||
  fail "the phenomenological modelling run failed; see the reports above"
require_outputs "$out/kalvo_phenomenological_external_series/external_series_meta" ||
  fail "the phenomenological modelling run ended with status 0 but left no complete output"

run_command main_kalvo_classify "$run/data/kalvo_classify_parameters.xml" ||
  fail "the classification run failed; see the reports above"
classes="$out/kalvo_classification"
require_outputs "$classes"/classification{,_rms,_daic,_filtered} "$classes/classification_meta" ||
  fail "the classification run ended with status 0 but left no complete output"

echo "== logs =="
for f in "$run/work/Process.log" "$run/work/Process.trace"; do
  [ -f "$f" ] && echo "$(basename "$f"): $f"
done
echo "ground truth of the data set: $run/data/ground_truth.txt"

echo "== class shares per region =="
/usr/bin/env python3 "$root/tools/class_shares.py" "$run/data/ground_truth.txt" "$classes" ||
  fail "cannot read the class rasters"

echo "RESULT: the three commands succeeded; outputs in $out"
exit 0
