#!/usr/bin/env bash
# Benchmark of the analytical modelling command on a demo stack.
#
#   bash tools/bench_modelling.sh [WIDTH HEIGHT DATES]     (default 1000 1000 60)
#
# Builds pellimor, the demo generator and pellimor_fit_timing (Release, in
# build-bench), generates the stack, and reports in one run:
#   - the wall time of the analytical command on all cores (trace level 0,
#     fitted series off, a memory budget that holds the stack: one block);
#   - the pure fitting time of the same pixels and models in-process, without
#     raster I/O, on the same threads, and the ratio run / fit (target <= 1.3);
#   - the wall time of the same run on 1 thread and the parallel efficiency
#     t1 / (cores x tN) (target >= 85% on 8 cores);
#   - the pure fitting time on 1 thread and its parallel efficiency, the
#     ceiling of the run's (the run adds raster I/O to the same fits);
#   - what the machine itself allows: the first HEIGHT/cores lines fitted by
#     one 1-thread process alone, then by as many separate 1-thread
#     processes at once as there are cores (no memory or thread shared):
#     alone / mean(at once) is the efficiency no threading of the fits can
#     pass;
#   - the CPU time of both runs (their ratio shows the threads' overhead
#     whatever else loads the machine) and the load average;
#   - the peak resident memory of the run against the input stack held in
#     memory plus one block of output matrices.
# Both runs go side by side on the same machine; other load skews the figures.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
width="${1:-1000}"
height="${2:-1000}"
dates="${3:-60}"
jobs="${PELLIMOR_JOBS:-$(nproc)}"
fail() {
  echo "bench_modelling: $*" >&2
  exit 1
}

build="$root/build-bench"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLIMOR_BUILD_TESTS=OFF -DPELLIMOR_BUILD_BENCH=OFF \
  >/dev/null || fail "configuring the build failed"
cmake --build "$build" -j "$jobs" --target pellimor pellimor_demo_data pellimor_fit_timing >/dev/null ||
  fail "the build failed"

run="$root/bench-run"
rm -rf "$run"
mkdir -p "$run/install" "$run/work" || fail "cannot create $run"
while IFS= read -r line || [ -n "$line" ]; do
  line="${line//@RESOURCES_DIR@/"$root/resources"}"
  line="${line//@WORKING_DIR@/"$run/work"}"
  line="${line//@INSTALL_DIR@/"$run/install"}"
  printf '%s\n' "$line"
done < resources/Orvanta_configuration.ini.template > "$run/install/Orvanta_configuration.ini"

echo "generating a ${width} x ${height} x ${dates} stack ..."
"$build/tools/pellimor_demo_data" --output "$run/data" --width "$width" --height "$height" --dates "$dates" \
  >/dev/null || fail "generating the stack failed"
param="$run/data/kalvo_analitical_parameters.xml"
# Trace level 0, fitted series off, every date of the stack, a budget of
# whole gigabytes that holds the stack (one block).
stack_bytes=$((width * height * dates * 4))
budget_gb=$(((stack_bytes + 1073741823) / 1073741824))
python3 - "$param" "$budget_gb" <<'PY' || fail "cannot edit $param"
import re, sys
path, gb = sys.argv[1], sys.argv[2]
text = open(path).read()
for key, value in (('orvanta_trace_level', '0'), ('generate_fitted_ts', 'NotOK'), ('analyse_subset', 'NotOK'),
                   ('available_memory_size_gb', gb)):
    text = re.sub('<%s>[^<]*</%s>' % (key, key), '<%s>%s</%s>' % (key, value, key), text)
open(path, 'w').write(text)
PY

# Runs the command with OMP_NUM_THREADS=$1; prints "seconds peak_kib status cpu_seconds".
measure() {
  python3 - "$1" "$build/pellimor" "main_kalvo_analitical#$param" "$run" <<'PY'
import os, resource, subprocess, sys, time
threads, binary, argument, run = sys.argv[1:5]
env = {'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'ORVANTA_INIT_DIR': run + '/install',
       'ORVANTA_WORKING_DIR': run + '/work'}
if threads != 'all':
    env['OMP_NUM_THREADS'] = threads
start = time.monotonic()
status = subprocess.call([binary, argument], env=env)
seconds = time.monotonic() - start
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print('%.3f %d %d %.3f' % (seconds, usage.ru_maxrss, status, usage.ru_utime + usage.ru_stime))
PY
}

cores="$(nproc)"
echo "run on all $cores cores ..."
read -r t_all rss_all status_all cpu_all < <(measure all)
[ "$status_all" = 0 ] || fail "the run on all cores ended with status $status_all"
echo "pure fitting on all cores ..."
t_fit="$("$build/tools/pellimor_fit_timing" "$run/data/input" "$width" "$height")" || fail "the fitting timing failed"
echo "pure fitting on 1 thread ..."
t_fit_one="$(OMP_NUM_THREADS=1 "$build/tools/pellimor_fit_timing" "$run/data/input" "$width" "$height")" ||
  fail "the fitting timing on 1 thread failed"
echo "separate 1-thread fitting processes ..."
slice=$(((height + $(nproc) - 1) / $(nproc)))
t_alone="$(OMP_NUM_THREADS=1 "$build/tools/pellimor_fit_timing" "$run/data/input" "$width" "$slice")" ||
  fail "the fitting timing of one slice failed"
for k in $(seq 1 "$(nproc)"); do
  OMP_NUM_THREADS=1 "$build/tools/pellimor_fit_timing" "$run/data/input" "$width" "$slice" >"$run/slice_$k.txt" &
done
wait
t_together="$(cat "$run"/slice_*.txt | awk '{ s += $1; n += 1 } END { if (n > 0) printf "%.3f", s / n }')"
[ -n "$t_together" ] || fail "the separate fitting processes failed"
echo "run on 1 thread ..."
read -r t_one rss_one status_one cpu_one < <(measure 1)
[ "$status_one" = 0 ] || fail "the run on 1 thread ended with status $status_one"

python3 - "$t_all" "$t_fit" "$t_one" "$cores" "$rss_all" "$stack_bytes" "$width" "$height" "$budget_gb" \
  "$cpu_all" "$cpu_one" "$t_fit_one" "$t_alone" "$t_together" <<'PY'
import os, sys
t_all, t_fit, t_one = map(float, sys.argv[1:4])
cores, rss_kib, stack, width, height, gb = map(int, sys.argv[4:10])
cpu_all, cpu_one, t_fit_one, t_alone, t_together = map(float, sys.argv[10:15])
block_out = 12 * width * height * 4  # rms, daic, l1 and up to 5 coefficients, with the allocator's slack
print('== modelling benchmark: %d x %d pixels, %d dates, 3 models ==' % (width, height, stack // (4 * width * height)))
print('run, all %d cores          : %8.2f s' % (cores, t_all))
print('pure fitting, same threads  : %8.2f s' % t_fit)
print('ratio run / fitting         : %8.3f   (target <= 1.3)' % (t_all / t_fit))
print('run, 1 thread               : %8.2f s' % t_one)
print('parallel efficiency         : %8.1f %% (t1 / (%d x tN); target >= 85%%)' % (100 * t_one / (cores * t_all), cores))
print('pure fitting, 1 thread      : %8.2f s' % t_fit_one)
print('pure fitting efficiency     : %8.1f %% (the ceiling of the run\'s)' % (100 * t_fit_one / (cores * t_fit)))
print('slice fitted alone / %d at once: %.2f s / %.2f s (machine efficiency %.1f %%: the ceiling of the fits\')'
      % (cores, t_alone, t_together, 100 * t_alone / t_together))
print('cpu time, all cores / 1 thread: %.2f s / %.2f s (work efficiency %.1f %%)' % (cpu_all, cpu_one,
                                                                                 100 * cpu_one / cpu_all))
print('load average at the end     : %8.2f (other processes share the cores)' % os.getloadavg()[0])
print('peak resident memory        : %8.1f MiB' % (rss_kib / 1024))
print('input stack in memory       : %8.1f MiB (budget %d GiB: one block)' % (stack / 2**20, gb))
print('stack + one output block    : %8.1f MiB' % ((stack + block_out) / 2**20))
PY
