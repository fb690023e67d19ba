#!/usr/bin/env bash
# Benchmark of the analytical modelling command on a demo stack.
#
#   bash tools/bench_modelling.sh [WIDTH HEIGHT DATES]     (default 1000 1000 60)
#
# Builds pellimor, the demo generator and pellimor_fit_timing (Release, in
# build-bench), generates the stack, and reports in one run, for the job as
# users run it (fitted series on, the default) and without fitted series:
#   - the wall time of the analytical command on all cores and on 1 thread
#     (trace level 0, every date, a memory budget that holds the stack: one
#     block), in pairs (PELLIMOR_BENCH_PAIRS, default 3; the fastest of each
#     counts), and the parallel efficiency t1 / (cores x tN), every pair's
#     own efficiency listed as well (target >= 85% with fitted series);
#   - the ratio of the run with fitted series to the run without
#     (target <= 1.15);
#   - the lower bound of each run, each part measured in this run: the pure
#     fitting time on 1 thread (in-process, no raster I/O) divided by the
#     cores, plus reading the input stack once, plus writing the run's output
#     bytes once; the run against it (target <= 1.25 with fitted series);
#   - the bytes the run handed to write calls (wchar of /proc/PID/io, read
#     when the process has ended and before it is reaped) and the bytes that
#     reached the page cache as dirtied pages (write_bytes), against the
#     bytes of the output rasters plus their headers (target: at most that);
#   - the peak resident memory against the input stack plus one model's
#     output matrices (L1, RMSE, criterion, 5 coefficients and, with fitted
#     series, one per date);
#   - the pure fitting time on all cores and its efficiency, the ceiling of
#     the run's; what the machine itself allows (the first HEIGHT/cores
#     lines fitted by one 1-thread process alone, then by as many separate
#     1-thread processes at once as there are cores); the CPU time of the
#     runs and the load average.
# All runs go side by side on the same machine; other load skews the
# figures (the load average is printed). PELLIMOR_BENCH_BINARY names another
# pellimor to run instead of the one built here (an earlier build, to
# compare).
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

binary="${PELLIMOR_BENCH_BINARY:-$build/pellimor}"

run="$root/bench-run"
rm -rf "$run"
mkdir -p "$run/install" "$run/work" || fail "cannot create $run"
source "$root/tools/run_folder.sh"
write_run_configuration "$root" "$run" || fail "cannot write the configuration file"

echo "generating a ${width} x ${height} x ${dates} stack ..."
"$build/tools/pellimor_demo_data" --output "$run/data" --width "$width" --height "$height" --dates "$dates" \
  >/dev/null || fail "generating the stack failed"
param="$run/data/kalvo_analitical_parameters.xml"
# Trace level 0, every date of the stack, a budget of whole gigabytes that
# holds the stack (one block); one parameter file with fitted series and
# one without.
stack_bytes=$((width * height * dates * 4))
budget_gb=$(((stack_bytes + 1073741823) / 1073741824))
python3 - "$param" "$budget_gb" "$run/param_on.xml" "$run/param_off.xml" <<'PY' || fail "cannot edit $param"
import re, sys
path, gb, on, off = sys.argv[1:5]
text = open(path).read()
for key, value in (('orvanta_trace_level', '0'), ('analyse_subset', 'NotOK'), ('available_memory_size_gb', gb)):
    text = re.sub('<%s>[^<]*</%s>' % (key, key), '<%s>%s</%s>' % (key, value, key), text)
for name, value in ((on, 'OK'), (off, 'NotOK')):
    open(name, 'w').write(re.sub('<generate_fitted_ts>[^<]*</generate_fitted_ts>',
                                 '<generate_fitted_ts>%s</generate_fitted_ts>' % value, text))
PY
out="$(sed -n 's:.*<out_root_name>\([^<]*\)</out_root_name>.*:\1:p' "$param" | head -n 1)"
[ -n "$out" ] || fail "no out_root_name in $param"
out_dir="$(dirname "$out")"

# Runs the command with parameter file $2 on $1 threads ("all" or a count),
# its outputs made afresh; prints "seconds peak_kib status cpu_seconds wchar
# write_bytes raster_bytes header_bytes minor_page_faults".
measure() {
  rm -rf "$out_dir"
  mkdir -p "$out_dir"
  python3 - "$1" "$binary" "main_kalvo_analitical#$2" "$run" "$out_dir" <<'PY'
import os, subprocess, sys, time
threads, binary, argument, run, out_dir = sys.argv[1:6]
env = {'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'ORVANTA_INIT_DIR': run + '/install',
       'ORVANTA_WORKING_DIR': run + '/work'}
if threads != 'all':
    env['OMP_NUM_THREADS'] = threads
start = time.monotonic()
child = subprocess.Popen([binary, argument], env=env)
# Waits for the end without reaping, so that the process's I/O counts can
# still be read; then reaps it with its resource usage.
os.waitid(os.P_PID, child.pid, os.WEXITED | os.WNOWAIT)
seconds = time.monotonic() - start
io = {}
try:
    for line in open('/proc/%d/io' % child.pid):
        key, value = line.split(':')
        io[key] = int(value)
except OSError:
    pass
_, status, usage = os.wait4(child.pid, 0)
raster = header = 0
for folder, _, files in os.walk(out_dir):
    for name in files:
        size = os.path.getsize(os.path.join(folder, name))
        if '.' in name or name.endswith('_meta'):
            header += size
        else:
            raster += size
print('%.3f %d %d %.3f %d %d %d %d %d' % (seconds, usage.ru_maxrss, os.waitstatus_to_exitcode(status),
                                          usage.ru_utime + usage.ru_stime, io.get('wchar', -1),
                                          io.get('write_bytes', -1), raster, header, usage.ru_minflt))
PY
}

# Seconds to read every input raster once, and to write theBytes (in files
# of one raster each) once, on one thread.
read_once() {
  python3 - "$run/data/input" <<'PY'
import os, sys, time
folder = sys.argv[1]
names = [os.path.join(folder, n) for n in sorted(os.listdir(folder)) if n.endswith('_disp_geo')]
start = time.monotonic()
for name in names:
    with open(name, 'rb') as f:
        while f.read(1 << 20):
            pass
print('%.3f' % (time.monotonic() - start))
PY
}
write_once() {
  python3 - "$run/write_once" "$1" "$((width * height * 4))" <<'PY'
import os, shutil, sys, time
folder, total, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
shutil.rmtree(folder, ignore_errors=True)
os.makedirs(folder)
data = b'\0' * size
start = time.monotonic()
k = 0
while total > 0:
    with open(os.path.join(folder, str(k)), 'wb') as f:
        f.write(data[:min(size, total)])
    total -= size
    k += 1
print('%.3f' % (time.monotonic() - start))
shutil.rmtree(folder, ignore_errors=True)
PY
}

cores="$(nproc)"
pairs="${PELLIMOR_BENCH_PAIRS:-3}"
declare -A best_all best_one pair_list rss wchar wbytes rbytes hbytes cpu_all cpu_one faults
for mode in on off; do
  best_all[$mode]=""
  best_one[$mode]=""
  pair_list[$mode]=""
done
# The pairs of the two modes alternate, so that both see the same load.
for p in $(seq 1 "$pairs"); do
  for mode in on off; do
    echo "pair $p of $pairs, fitted series $mode: run on all $cores cores ..."
    read -r ta r status c w wb rb hb pf < <(measure all "$run/param_$mode.xml")
    [ "$status" = 0 ] || fail "the run on all cores (fitted series $mode) ended with status $status"
    rss[$mode]="$r"
    wchar[$mode]="$w"
    wbytes[$mode]="$wb"
    rbytes[$mode]="$rb"
    hbytes[$mode]="$hb"
    cpu_all[$mode]="$c"
    faults[$mode]="$pf"
    echo "pair $p of $pairs, fitted series $mode: run on 1 thread ..."
    read -r t1 r status c w wb rb hb pf < <(measure 1 "$run/param_$mode.xml")
    [ "$status" = 0 ] || fail "the run on 1 thread (fitted series $mode) ended with status $status"
    cpu_one[$mode]="$c"
    pair_list[$mode]="${pair_list[$mode]} $t1/$ta"
    best_all[$mode]="$(python3 -c 'import sys; print("%.3f" % min(float(x) for x in sys.argv[1:] if x))' "$ta" ${best_all[$mode]})"
    best_one[$mode]="$(python3 -c 'import sys; print("%.3f" % min(float(x) for x in sys.argv[1:] if x))' "$t1" ${best_one[$mode]})"
  done
done
rm -rf "$out_dir"

echo "reading the stack once, writing the outputs once ..."
t_read="$(read_once)" || fail "reading the stack failed"
t_write_on="$(write_once "${rbytes[on]}")" || fail "writing the outputs failed"
t_write_off="$(write_once "${rbytes[off]}")" || fail "writing the outputs failed"
echo "pure fitting on 1 thread and on all cores ..."
t_fit_one_on="$(OMP_NUM_THREADS=1 "$build/tools/pellimor_fit_timing" "$run/data/input" "$width" "$height" series)" ||
  fail "the fitting timing failed"
t_fit_one_off="$(OMP_NUM_THREADS=1 "$build/tools/pellimor_fit_timing" "$run/data/input" "$width" "$height")" ||
  fail "the fitting timing failed"
t_fit_on="$("$build/tools/pellimor_fit_timing" "$run/data/input" "$width" "$height" series)" ||
  fail "the fitting timing failed"
echo "separate 1-thread fitting processes ..."
slice=$(((height + cores - 1) / cores))
t_alone="$(OMP_NUM_THREADS=1 "$build/tools/pellimor_fit_timing" "$run/data/input" "$width" "$slice" series)" ||
  fail "the fitting timing of one slice failed"
for k in $(seq 1 "$cores"); do
  OMP_NUM_THREADS=1 "$build/tools/pellimor_fit_timing" "$run/data/input" "$width" "$slice" series \
    >"$run/slice_$k.txt" &
done
wait
t_together="$(cat "$run"/slice_*.txt | awk '{ s += $1; n += 1 } END { if (n > 0) printf "%.3f", s / n }')"
[ -n "$t_together" ] || fail "the separate fitting processes failed"

python3 - "$cores" "$width" "$height" "$dates" "$stack_bytes" "$budget_gb" "$t_read" "$t_fit_on" "$t_alone" \
  "$t_together" \
  "on:${best_all[on]}:${best_one[on]}:${rss[on]}:${wchar[on]}:${wbytes[on]}:${rbytes[on]}:${hbytes[on]}:${cpu_all[on]}:${cpu_one[on]}:$t_fit_one_on:$t_write_on:${faults[on]}:${pair_list[on]}" \
  "off:${best_all[off]}:${best_one[off]}:${rss[off]}:${wchar[off]}:${wbytes[off]}:${rbytes[off]}:${hbytes[off]}:${cpu_all[off]}:${cpu_one[off]}:$t_fit_one_off:$t_write_off:${faults[off]}:${pair_list[off]}" <<'PY'
import os, sys
cores, width, height, dates, stack, gb = map(int, sys.argv[1:7])
t_read, t_fit_on, t_alone, t_together = map(float, sys.argv[7:11])
modes = {}
for spec in sys.argv[11:13]:
    f = spec.split(':')
    modes[f[0]] = dict(t_all=float(f[1]), t_one=float(f[2]), rss=int(f[3]), wchar=int(f[4]), wbytes=int(f[5]),
                       raster=int(f[6]), header=int(f[7]), cpu_all=float(f[8]), cpu_one=float(f[9]),
                       fit_one=float(f[10]), write=float(f[11]), faults=int(f[12]),
                       pairs=[tuple(map(float, p.split('/'))) for p in f[13].split()])
matrix = width * height * 4
MB = 2.0 ** 20
print('== modelling benchmark: %d x %d pixels, %d dates, 3 models, %d cores, one block (budget %d GiB) =='
      % (width, height, dates, cores, gb))
print('read the stack once: %.2f s (%.0f MiB)' % (t_read, stack / MB))
for name, title in (('on', 'fitted series on'), ('off', 'fitted series off')):
    m = modes[name]
    bound = m['fit_one'] / cores + t_read + m['write']
    eff = m['t_one'] / (cores * m['t_all'])
    outputs = (3 + 5 + (dates if name == 'on' else 0)) * matrix
    print('-- %s --' % title)
    print('run, all %d cores          : %8.2f s' % (cores, m['t_all']))
    print('run, 1 thread               : %8.2f s' % m['t_one'])
    print('parallel efficiency         : %8.1f %% (t1 / (%d x tN), fastest of each%s)'
          % (100 * eff, cores, '; target >= 85%' if name == 'on' else ''))
    print('  each pair (t1 / tN)       : %s' % ', '.join('%.2f / %.2f s = %.1f %%' % (a, b, 100 * a / (cores * b))
                                                      for a, b in m['pairs']))
    print('lower bound                 : %8.2f s = fit on 1 thread %.2f s / %d + read %.2f s + write %.2f s'
          % (bound, m['fit_one'], cores, t_read, m['write']))
    print('run / lower bound           : %8.3f%s' % (m['t_all'] / bound, '   (target <= 1.25)' if name == 'on' else ''))
    print('bytes written (wchar)       : %8.1f MiB; dirtied pages (write_bytes) %.1f MiB'
          % (m['wchar'] / MB, m['wbytes'] / MB))
    print('output bytes + headers      : %8.1f MiB = %.1f MiB rasters + %.2f MiB headers (target: wchar at most this)'
          % ((m['raster'] + m['header']) / MB, m['raster'] / MB, m['header'] / MB))
    print('written / output bytes      : %8.3f' % (m['wchar'] / max(m['raster'] + m['header'], 1)))
    print('peak resident memory        : %8.1f MiB (target <= stack + one model\'s outputs = %.1f MiB)'
          % (m['rss'] / 1024, (stack + outputs) / MB))
    print('  above the data it holds   : %8.1f MiB (the process itself: code, libraries, thread stacks, headers)'
          % (m['rss'] / 1024 - (stack + outputs) / MB))
    print('minor page faults           : %8d (%.1f MiB of 4 KiB pages)' % (m['faults'], m['faults'] * 4096 / MB))
    print('cpu time, all cores / 1 thread: %.2f s / %.2f s (work efficiency %.1f %%)'
          % (m['cpu_all'], m['cpu_one'], 100 * m['cpu_one'] / m['cpu_all']))
on, off = modes['on'], modes['off']
print('-- both --')
print('fitted series on / off      : %8.3f   (all cores, fastest of each; target <= 1.15)' % (on['t_all'] / off['t_all']))
print('pure fitting with series, all cores: %.2f s (efficiency %.1f %%: the ceiling of the run\'s)'
      % (t_fit_on, 100 * on['fit_one'] / (cores * t_fit_on)))
print('slice fitted alone / %d at once: %.2f s / %.2f s (machine efficiency %.1f %%: the ceiling of the fits\')'
      % (cores, t_alone, t_together, 100 * t_alone / t_together))
print('load average at the end     : %8.2f (other processes share the cores)' % os.getloadavg()[0])
PY
