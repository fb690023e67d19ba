#!/usr/bin/env bash
# Installs the dependencies, builds from scratch and runs the whole suite,
# first in an optimised build, then again under AddressSanitizer and
# UndefinedBehaviorSanitizer; then, when clang is installed, every fuzz
# harness over its regression inputs and for a short smoke run
# (tools/fuzz.sh, PELLIMOR_FUZZ_SMOKE_SECONDS seconds each, default 20).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash tools/install_deps.sh
bash tools/check_layering.sh
jobs="$(nproc)"

run_suite() {
  local dir="$1"; shift
  rm -rf "$dir"
  cmake -S . -B "$dir" -G Ninja -DPELLIMOR_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300)
}

echo "== optimised build =="
run_suite build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DPELLIMOR_SANITIZE=ON -DPELLIMOR_BUILD_BENCH=OFF

if command -v clang++ >/dev/null; then
  echo "== fuzz harnesses: regression inputs and smoke run =="
  unset ASAN_OPTIONS UBSAN_OPTIONS
  bash tools/fuzz.sh -t "${PELLIMOR_FUZZ_SMOKE_SECONDS:-20}" -j 2
else
  echo "== fuzz harnesses skipped: clang is not installed =="
fi
