#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs each of them:
#   1. once over every regression input of tests/fuzz/regression/<harness>/
#      (the reproducers of faults found before; each must pass);
#   2. then fuzzing for the given time, from the seeds named in the
#      harness's "// seeds:" comment lines and the corpus kept in
#      build-fuzz/corpus/<harness>/ between runs.
# A finding is a crash, a sanitizer report, an input that runs over 5 s (on
# a re-run of its own as well) or an input that takes over 2 GB; its input is
# kept in build-fuzz/artifacts/.
# A clean error of the program (a raised code) is not a finding.
#
# Usage: tools/fuzz.sh [-t seconds] [-j parallel] [-l max_len] [harness ...]
#   -t  fuzzing time per harness (default 60)
#   -j  harnesses run at once (default 1), each niced
#   -l  longest input the fuzzer makes (default 16384)
#   harness names (fuzz_<name>) restrict the run; default: all.
# The exit status is 0 only when no harness had a finding. The executions and
# time of every harness are printed at the end.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

seconds=60
parallel=1
max_len=16384
while getopts "t:j:l:" opt; do
  case "$opt" in
    t) seconds="$OPTARG" ;;
    j) parallel="$OPTARG" ;;
    l) max_len="$OPTARG" ;;
    *) echo "usage: $0 [-t seconds] [-j parallel] [-l max_len] [harness ...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

command -v clang++ >/dev/null || { echo "fuzz: clang++ is not installed (tools/install_deps.sh)" >&2; exit 2; }

build="$root/build-fuzz"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DPELLIMOR_FUZZ=ON -DPELLIMOR_BUILD_TESTS=OFF -DPELLIMOR_BUILD_BENCH=OFF >/dev/null || exit 2

if [ "$#" -gt 0 ]; then
  harnesses=("$@")
else
  harnesses=()
  for src in tests/fuzz/fuzz_*.cpp; do
    name="$(basename "$src" .cpp)"
    [ "$name" = fuzz_support ] || harnesses+=("$name")
  done
fi
cmake --build "$build" -j "${PELLIMOR_FUZZ_BUILD_JOBS:-4}" --target "${harnesses[@]}" || exit 2

mkdir -p "$build/artifacts" "$build/logs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
common=(-timeout=5 -rss_limit_mb=2048 -malloc_limit_mb=2048)

# Runs one harness; its summary line goes to logs/<harness>.result.
run_one() {
  local name="$1"
  local bin="$build/tests/fuzz/$name"
  local log="$build/logs/$name.log"
  local result="$build/logs/$name.result"
  : >"$log"
  # 1. Regression inputs.
  local regress="tests/fuzz/regression/$name"
  if [ -d "$regress" ] && [ -n "$(ls -A "$regress")" ]; then
    if ! "$bin" "${common[@]}" -artifact_prefix="$build/artifacts/$name-" "$regress"/* >>"$log" 2>&1; then
      echo "$name: FINDING on a regression input (see $log)" >"$result"
      return 1
    fi
  fi
  # 2. Seeds from the "// seeds:" lines, then fuzzing.
  local seeds="$build/seeds/$name"
  rm -rf "$seeds"
  mkdir -p "$seeds" "$build/corpus/$name"
  local pattern
  while read -r pattern; do
    for f in $pattern; do
      [ -f "$f" ] && cp "$f" "$seeds/"
    done
  done < <(sed -n 's|^// seeds: *||p' "tests/fuzz/$name.cpp" | tr ' ' '\n' | sed '/^$/d')
  # A timeout is re-run once on its own: on a loaded machine a niced run can
  # miss the 5 s for want of processor time. One that then finishes within
  # the limit is kept in artifacts/unreproduced/ and the fuzzing goes on for
  # the time left; one that does not is a finding.
  local start now status artifact execs total=0 unreproduced=0
  start=$(date +%s)
  while :; do
    now=$(date +%s)
    local left=$((seconds - (now - start)))
    [ "$left" -gt 0 ] || break
    nice -n 10 "$bin" "${common[@]}" -max_len="$max_len" -max_total_time="$left" -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$name-" "$build/corpus/$name" "$seeds" >>"$log" 2>&1
    status=$?
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    total=$((total + ${execs:-0}))
    [ "$status" -ne 0 ] || break
    artifact="$(ls -t "$build/artifacts/$name-"* 2>/dev/null | head -1)"
    case "$artifact" in
      *"/$name-timeout-"*)
        if "$bin" "${common[@]}" "$artifact" >>"$log" 2>&1; then
          mkdir -p "$build/artifacts/unreproduced"
          mv "$artifact" "$build/artifacts/unreproduced/"
          unreproduced=$((unreproduced + 1))
          echo "fuzz: timeout of $(basename "$artifact") not reproduced on a re-run; fuzzing goes on" >>"$log"
          continue
        fi
        ;;
    esac
    echo "$name: FINDING after $(($(date +%s) - start)) s, $total executions (see $log and $build/artifacts)" >"$result"
    return 1
  done
  local note=""
  [ "$unreproduced" -eq 0 ] || note=" ($unreproduced timeouts not reproduced on a re-run, kept in artifacts/unreproduced)"
  echo "$name: no finding, $total executions in $(($(date +%s) - start)) s$note" >"$result"
  return 0
}

pids=()
names=()
failed=0
for name in "${harnesses[@]}"; do
  run_one "$name" &
  pids+=($!)
  names+=("$name")
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do sleep 1; done
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed=1
done
echo "== fuzzing summary =="
for name in "${names[@]}"; do cat "$build/logs/$name.result"; done
exit "$failed"
