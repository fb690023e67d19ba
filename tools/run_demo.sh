#!/usr/bin/env bash
# The main job on a generated demo data set:
#   1. installs the build dependencies (tools/install_deps.sh);
#   2. builds pellimor and the demo data generator from scratch in build-demo
#      (Release);
#   3. lays out demo-run/: install/ with the configuration file written from
#      resources/Orvanta_configuration.ini.template, work/ as the working
#      folder, data/ with the synthetic data set (pellimor_demo_data);
#   4. runs the analytical modelling command as the calling application does
#      (one argument, ORVANTA_INIT_DIR and ORVANTA_WORKING_DIR set) and
#      reports what happened: exit status, working file, error file, log and
#      trace, and where the outputs are.
# The exit status is 0 only when the run succeeded and its outputs exist.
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

param="$run/data/kalvo_analitical_parameters.xml"
argument="main_kalvo_analitical#$param"
working="$run/work/Process.working"

echo "== run =="
echo "pellimor \"$argument\""
echo "  ORVANTA_INIT_DIR=$run/install"
echo "  ORVANTA_WORKING_DIR=$run/work"
env -i PATH="$PATH" HOME="${HOME:-/root}" \
  ORVANTA_INIT_DIR="$run/install" ORVANTA_WORKING_DIR="$run/work" \
  "$build/pellimor" "$argument"
status=$?

echo "== report =="
echo "exit status: $status"
if [ -f "$working" ]; then
  echo "working file ($working):"
  sed 's/^/  | /' "$working"
else
  echo "working file ($working): not present (deleted at a successful end)"
fi
error_file="${working}_error"
if [ -f "$error_file" ]; then
  echo "error file ($error_file):"
  sed 's/^/  | /' "$error_file"
fi
for f in "$run/work/Process.log" "$run/work/Process.trace"; do
  [ -f "$f" ] && echo "$(basename "$f"): $f"
done
generated="${working}_generated_files.list"
if [ -f "$generated" ]; then
  echo "generated files ($generated):"
  sed 's/^/  | /' "$generated"
fi
echo "ground truth of the data set: $run/data/ground_truth.txt"

if [ "$status" -eq 0 ]; then
  # Success only counts when the run left the meta file of every model.
  missing=0
  for model in Linear Quadratic Periodical; do
    meta="$run/data/output/kalvo_analitical_$model/${model}_meta"
    if [ -f "$meta" ]; then
      echo "output of model $model: $meta"
    else
      echo "output of model $model: MISSING ($meta)"
      missing=1
    fi
  done
  if [ "$missing" -ne 0 ]; then
    echo "RESULT: the program ended with status 0 but left no complete output" >&2
    exit 1
  fi
  echo "RESULT: the analytical modelling run succeeded; outputs in $run/data/output"
  exit 0
fi

outputs="$(find "$run/data/output" -type f 2>/dev/null)"
if [ -n "$outputs" ]; then
  echo "files left in $run/data/output by the failed run (incomplete):"
  printf '%s\n' "$outputs" | sed 's/^/  | /'
else
  echo "outputs: none ($run/data/output is empty)"
fi
if grep -qs "120000" "$error_file" "$working" &&
   grep -qs "not available in this build" "$error_file" "$working" "$run/work/Process.log"; then
  echo "RESULT: the modelling command is not available in this build (error 120000):" \
       "no model was fitted." >&2
else
  echo "RESULT: the modelling run failed (exit status $status); see the reports above." >&2
fi
exit "$status"
