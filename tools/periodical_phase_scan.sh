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
source "$root/tools/run_folder.sh"
write_run_configuration "$root" "$run" || fail "cannot write the configuration file"

"$demo" --output "$run/data" --width 146 --height 50 --dates 60 >/dev/null || fail "generating the stack failed"

# The periodical band rewritten, one phase per column.
python3 "$root/tools/phase_scan.py" rewrite "$run/data" || fail "cannot rewrite the periodical band"

# Runs the analytical command with the period limits given; the Periodical_rms raster.
analyse() {
  local name="$1" low="$2" high="$3"
  local param="$run/data/phase_scan_$name.xml"
  python3 "$root/tools/phase_scan.py" params "$run/data/kalvo_analitical_parameters.xml" "$param" "$low" "$high" \
    "$run/data/output/$name" || fail "cannot write $param"
  env -i PATH="$PATH" HOME="${HOME:-/root}" ORVANTA_INIT_DIR="$run/install" ORVANTA_WORKING_DIR="$run/work" \
    "$pellimor" "main_kalvo_analitical#$param" >/dev/null 2>&1 || fail "the run '$name' failed"
}
analyse fixed 365.25 365.25
analyse free 300 430

python3 "$root/tools/phase_scan.py" report "$run/data"

