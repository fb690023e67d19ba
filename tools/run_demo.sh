#!/usr/bin/env bash
# The main job on a generated demo data set:
#   1. installs the build dependencies (tools/install_deps.sh);
#   2. builds pellimor and the demo data generator from scratch in build-demo
#      (Release);
#   3. lays out demo-run/: install/ with the configuration file written from
#      resources/Orvanta_configuration.ini.template, work/ as the working
#      folder, data/ with the synthetic data set (pellimor_demo_data);
#   4. runs the analytical modelling command, then the phenomenological
#      command driven by the external series given as a list of rasters, as
#      the calling application does (one argument, ORVANTA_INIT_DIR and
#      ORVANTA_WORKING_DIR set), and reports after each what happened: exit
#      status, working file, error file, log and trace, and where the
#      outputs are.
# The exit status is 0 only when both runs succeeded and their outputs exist.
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
error_file="${working}_error"
generated="${working}_generated_files.list"

# Runs one command as the calling application does and reports what
# happened; the outputs expected of a successful run are the meta files
# given after the parameter file. Sets last_status.
run_command() {
  local key="$1" param="$2"
  shift 2
  local argument="${key}#${param}"
  echo "== run: $key =="
  # Nothing of an earlier run's report is carried into this one.
  rm -f "$working" "$error_file"
  echo "pellimor \"$argument\""
  echo "  ORVANTA_INIT_DIR=$run/install"
  echo "  ORVANTA_WORKING_DIR=$run/work"
  env -i PATH="$PATH" HOME="${HOME:-/root}" \
    ORVANTA_INIT_DIR="$run/install" ORVANTA_WORKING_DIR="$run/work" \
    "$build/pellimor" "$argument"
  last_status=$?

  echo "== report: $key =="
  echo "exit status: $last_status"
  if [ -f "$working" ]; then
    echo "working file ($working):"
    sed 's/^/  | /' "$working"
  else
    echo "working file ($working): not present (deleted at a successful end)"
  fi
  if [ -f "$error_file" ]; then
    echo "error file ($error_file):"
    sed 's/^/  | /' "$error_file"
  fi
  for f in "$run/work/Process.log" "$run/work/Process.trace"; do
    [ -f "$f" ] && echo "$(basename "$f"): $f"
  done
  if [ -f "$generated" ]; then
    echo "generated files ($generated):"
    sed 's/^/  | /' "$generated"
  fi

  if [ "$last_status" -eq 0 ]; then
    # Success only counts when the run left the meta file of every model.
    local meta missing=0
    for meta in "$@"; do
      if [ -f "$meta" ]; then
        echo "output: $meta"
      else
        echo "output: MISSING ($meta)"
        missing=1
      fi
    done
    if [ "$missing" -ne 0 ]; then
      echo "RESULT ($key): the program ended with status 0 but left no complete output" >&2
      last_status=1
      return
    fi
    echo "RESULT ($key): the run succeeded; outputs in $run/data/output"
    return
  fi

  local outputs
  outputs="$(find "$run/data/output" -type f 2>/dev/null)"
  if [ -n "$outputs" ]; then
    echo "files left in $run/data/output (incomplete when the failed run wrote them):"
    printf '%s\n' "$outputs" | sed 's/^/  | /'
  else
    echo "outputs: none ($run/data/output is empty)"
  fi
  if grep -qs "120000" "$error_file" "$working" &&
     grep -qs "not available in this build" "$error_file" "$working" "$run/work/Process.log"; then
    echo "RESULT ($key): the modelling command is not available in this build (error 120000):" \
         "no model was fitted." >&2
  else
    echo "RESULT ($key): the modelling run failed (exit status $last_status); see the reports above." >&2
  fi
}

out="$run/data/output"
run_command main_kalvo_analitical "$run/data/kalvo_analitical_parameters.xml" \
  "$out/kalvo_analitical_Linear/Linear_meta" "$out/kalvo_analitical_Quadratic/Quadratic_meta" \
  "$out/kalvo_analitical_Periodical/Periodical_meta"
analytical_status=$last_status

# The phenomenological model driven by the external series given as a list
# of geocoded rasters on a coarser grid of their own, sampled per pixel.
run_command main_kalvo_phenomenological "$run/data/kalvo_phenomenological_rasters_parameters.xml" \
  "$out/kalvo_phenomenological_external_rasters/external_rasters_meta"
rasters_status=$last_status

echo "ground truth of the data set: $run/data/ground_truth.txt"
if [ "$analytical_status" -ne 0 ]; then exit "$analytical_status"; fi
exit "$rasters_status"
