#!/usr/bin/env bash
# The lock benchmark: Brask side by side with xtrlock, `i3lock -n`, the floor
# (a bare Xlib program that only opens the display and grabs) and a bare Qt
# Widgets window, on one private Xvfb.  Run by hand, as root:
#
#   bench/run.sh [RUNS] [IDLE_SECONDS]        (defaults 11 and 10)
#
# Environment: BUILD (default /work/build-bench), BRASK (the program to
# measure, default $BUILD/brask), BRASK_BEFORE (another build of it to
# measure beside it, a row of its own: the same program before a change),
# DISPLAY_NUMBER (default: the
# first free one from 90), OUT (default bench/results.md next to this script),
# BENCH_USER / BENCH_PASSWORD (default benchuser / benchpw), SESSION_BUS
# (default 1: a private D-Bus session bus for the user, as a desktop session
# has one; 0: none, and libdbus then autolaunches one for every Qt program,
# a fork of dbus-launch that costs each of them some 9 ms), WM (a window
# manager to run on the display, e.g. openbox; default none).  IDLE_SECONDS 0
# leaves the wake-up counts out.
#
# What is measured, each program launched by bench_probe as the ordinary user:
#   lock     time from just before exec until an outside client's
#            XGrabKeyboard answers AlreadyGrabbed (polled every 0.5 ms): the
#            time until the keyboard is held,
#   both     the same client tries XGrabPointer too each time (so the locker
#            must win both against it): the time until the keyboard and the
#            pointer are both held, and then until every input device is
#            held too (the client trying XIGrabDevice of each),
#   unlock   time from the XTest Return press that ends the right password
#            until the keyboard can be grabbed again,
#   mapped   (brask and the bare Qt windows) time from just before exec until
#            a new top-level window of the program is viewable, and
#   drawn    until it is drawn (the screen read back there differs from what
#            it showed before the launch),
#   rss      the memory one second after the lock, summed over the program's
#            processes (Brask: the core and the window): VmRSS, PSS (shared
#            pages counted by their share) and the private pages (USS),
#   wakeups  sched:sched_wakeup events of the process's threads per second
#            over IDLE_SECONDS while locked and idle (perf), and the
#            voluntary + involuntary context switches of its threads
#            (/proc/<pid>/task/*/status) over the same time.
# RUNS rounds, the programs taking turns in each round, so that a slow moment
# of the machine falls on all of them alike.
set -euo pipefail

RUNS=${1:-11}
IDLE=${2:-10}
HERE=$(cd "$(dirname "$0")" && pwd)
SRC=$(cd "$HERE/.." && pwd)
BUILD=${BUILD:-/work/build-bench}
OUT=${OUT:-$HERE/results.md}
BUSER=${BENCH_USER:-benchuser}
BPASS=${BENCH_PASSWORD:-benchpw}

if [ "$(id -u)" -ne 0 ]; then
    echo "run.sh: run as root (it creates the user $BUSER and launches every program as that user)" >&2
    exit 2
fi
for tool in Xvfb xtrlock i3lock python3; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing" >&2; exit 2; }
done

# The peers check the login password: an ordinary user with a known one.
if ! id "$BUSER" >/dev/null 2>&1; then
    useradd -m "$BUSER"
fi
echo "$BUSER:$BPASS" | chpasswd

if [ ! -f "$BUILD/build.ninja" ] && [ ! -f "$BUILD/Makefile" ]; then
    if command -v ninja >/dev/null; then
        cmake -S "$SRC" -B "$BUILD" -G Ninja >/dev/null
    else
        cmake -S "$SRC" -B "$BUILD" >/dev/null
    fi
fi
if [ -z "${BRASK:-}" ]; then
    cmake --build "$BUILD" --target brask -j8 >/dev/null
    BRASK=$BUILD/brask
fi
cmake --build "$BUILD" --target bench_probe bench_bare_qt bench_floor bench_trace -j8 >/dev/null
PROBE=$BUILD/bench/bench_probe
BARE=$BUILD/bench/bench_bare_qt
FLOOR=$BUILD/bench/bench_floor
TRACE=$BUILD/bench/libbench_trace.so
export BENCH_BRASK=$BRASK
export BENCH_SESSION_BUS=${SESSION_BUS:-1}

export BENCH_LOAD_START
BENCH_LOAD_START=$(cut -d' ' -f1-3 /proc/loadavg)
WORK=$(mktemp -d /tmp/brask-bench.XXXXXX)
chmod 755 "$WORK"
XVFB_PID=
cleanup() {
    if [ -n "${WM_PID:-}" ]; then kill "$WM_PID" 2>/dev/null || true; fi
    if [ -n "${BUS_PID:-}" ]; then kill "$BUS_PID" 2>/dev/null || true; fi
    if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
    rm -rf "$WORK"
}
trap cleanup EXIT

# One private X server that the ordinary user may use (-ac).
N=${DISPLAY_NUMBER:-90}
while [ -e "/tmp/.X11-unix/X$N" ] || [ -e "/tmp/.X$N-lock" ]; do N=$((N + 1)); done
Xvfb ":$N" -ac -nolisten tcp -screen 0 1280x1024x24 >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
export DISPLAY=":$N"
for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.05
done
xdpyinfo >/dev/null 2>&1 || { echo "run.sh: Xvfb did not start" >&2; cat "$WORK/xvfb.log" >&2; exit 2; }
unset DBUS_SESSION_BUS_ADDRESS XDG_SESSION_TYPE WAYLAND_DISPLAY
WM_PID=
if [ -n "${WM:-}" ]; then
    "$WM" >"$WORK/wm.log" 2>&1 &
    WM_PID=$!
    sleep 1
fi
export BENCH_WM=${WM:-}
BUS_PID=
BUS_ENV=()
if [ "${SESSION_BUS:-1}" = 1 ]; then
    BUS_INFO=$(runuser -u "$BUSER" -- dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile)
    BUS_ADDRESS=$(echo "$BUS_INFO" | sed -n 1p)
    BUS_PID=$(echo "$BUS_INFO" | sed -n 2p)
    BUS_ENV=(--env "DBUS_SESSION_BUS_ADDRESS=$BUS_ADDRESS")
fi

# Brask's password file (the password scrambled up by 7, CR LF, the hint,
# CR LF) in a data folder of its own.
DATA=$WORK/data
mkdir -p "$DATA/brask/drive_c/Windows/System"
python3 - "$DATA/brask/drive_c/Windows/System/WinBrask.ini" "$BPASS" <<'EOF'
import sys
path, password = sys.argv[1], sys.argv[2]
with open(path, 'wb') as f:
    f.write(bytes(ord(c) + 7 for c in password) + b'\r\nbench hint\r\n')
EOF
chown -R "$BUSER:" "$DATA"
chmod -R go-rwx "$DATA"

# A fresh runtime folder for each run: Brask keeps its one-instance lock there.
fresh_runtime() {
    local d
    d=$(mktemp -d "$WORK/run.XXXXXX")
    chown "$BUSER:" "$d"
    chmod 700 "$d"
    echo "$d"
}

# name | probe options | command
PROGRAMS=(
    "brask|--unlock $BPASS --drawn|$BRASK"
    ${BRASK_BEFORE:+"brask before|--unlock $BPASS --drawn|$BRASK_BEFORE"}
    "xtrlock|--unlock $BPASS|xtrlock"
    "i3lock -n|--unlock $BPASS|i3lock -n"
    "floor: bare Xlib open and grab||$FLOOR"
    "floor: bare Xlib open and grab both||$FLOOR --both"
    "bare Qt, grab when shown|--drawn|$BARE --mode shown"
    "bare Qt, no grab|--nolock --drawn|$BARE --mode plain"
)

RAW=$WORK/raw.txt
: >"$RAW"
probe() {  # name, idle seconds, probe options, command...
    local name=$1 idle=$2 opts=$3
    shift 3
    local rt line
    rt=$(fresh_runtime)
    local -a idleopt=()
    [ "$idle" != 0 ] && idleopt=(--idle "$idle")
    # shellcheck disable=SC2086
    line=$("$PROBE" --user "$BUSER" --env "XDG_RUNTIME_DIR=$rt" --env "XDG_DATA_HOME=$DATA" "${BUS_ENV[@]}" \
        --settle 1000 --rss --both "${idleopt[@]}" $opts -- "$@" 2>>"$WORK/stderr.txt" || true)
    rm -rf "$rt"
    echo "$name|$line" >>"$RAW"
    echo "  $name: $line" >&2
}

echo "time to lock, unlock, memory: $RUNS rounds" >&2
for r in $(seq "$RUNS"); do
    echo "round $r" >&2
    for entry in "${PROGRAMS[@]}"; do
        IFS='|' read -r name opts cmd <<<"$entry"
        # shellcheck disable=SC2086
        probe "$name" 0 "$opts" $cmd
    done
done
echo "wake-ups while locked and idle: 3 rounds of ${IDLE} s" >&2
IDLE_ROUNDS=3
[ "$IDLE" = 0 ] && IDLE_ROUNDS=0
for r in $(seq "$IDLE_ROUNDS"); do
    for entry in "${PROGRAMS[@]}"; do
        IFS='|' read -r name opts cmd <<<"$entry"
        case $name in floor*) continue ;; esac
        opts=${opts/--unlock $BPASS/}
        opts=${opts/--drawn/}
        # shellcheck disable=SC2086
        probe "$name (idle)" "$IDLE" "$opts" $cmd
    done
    # the caret not blinking: what is left is not the caret's
    probe "bare Qt, grab when shown, caret not blinking (idle)" "$IDLE" "" "$BARE" --mode shown --flash 0
done

# Where the start's time goes: library calls traced by an LD_PRELOAD wrapper.
TRACES=$WORK/traces.txt
: >"$TRACES"
echo "phase traces: 7 runs each" >&2
for r in $(seq 7); do
    for entry in "brask|$BRASK" ${BRASK_BEFORE:+"brask before|$BRASK_BEFORE"} "bare Qt, grab when shown|$BARE --mode shown"; do
        IFS='|' read -r name cmd <<<"$entry"
        rt=$(fresh_runtime)
        # shellcheck disable=SC2086
        "$PROBE" --user "$BUSER" --env "XDG_RUNTIME_DIR=$rt" --env "XDG_DATA_HOME=$DATA" "${BUS_ENV[@]}" --env "LD_PRELOAD=$TRACE" \
            --settle 200 -- $cmd 2>&1 >/dev/null | sed -n "s/^trace \([^ ]*\) *\([0-9.]*\) ms \(.*\)/$name|\1 \3|\2|$r/p" >>"$TRACES" || true
        rm -rf "$rt"
    done
done

python3 - "$RAW" "$OUT" "$RUNS" "$IDLE" "$TRACES" <<'EOF'
import re, statistics, subprocess, sys, datetime, platform, os
raw, out, runs, idle, traces = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
data = {}
for line in open(raw):
    name, _, rest = line.rstrip('\n').partition('|')
    d = data.setdefault(name, {})
    for k, v in re.findall(r'(\w+)=(\S+)', rest):
        d.setdefault(k, []).append(v)

def nums(name, key):
    out = []
    for v in data.get(name, {}).get(key, []):
        try:
            out.append(float(v))
        except ValueError:
            pass
    return out

def mmm(xs, fmt='{:.1f}'):
    if not xs:
        return '-'
    return (fmt.format(statistics.median(xs)) + ' (' + fmt.format(min(xs)) + '–' + fmt.format(max(xs)) + ')')

def med(name, key):
    xs = nums(name, key)
    return statistics.median(xs) if xs else None

names = [n for n in data if not n.endswith('(idle)')]
errors = {n: len(data[n].get('error', [])) for n in data}
cpu = '?'
for l in open('/proc/cpuinfo'):
    if l.startswith('model name'):
        cpu = l.split(':', 1)[1].strip()
        break
xvfb = subprocess.run(['Xvfb', '-version'], capture_output=True, text=True)
xvfbv = next((l for l in (xvfb.stderr + xvfb.stdout).splitlines() if 'X.Org X Server' in l), 'Xvfb')
qtv = subprocess.run(['dpkg-query', '-W', '-f=${Version}', 'libqt6core6'], capture_output=True, text=True).stdout or '?'

lines = []
lines.append('# Lock benchmark results\n')
lines.append(f'- Date: {datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")}')
lines.append(f'- Machine: {os.cpu_count()} CPUs (nproc {subprocess.run(["nproc"], capture_output=True, text=True).stdout.strip()}), {cpu}, kernel {platform.release()}')
lines.append(f'- {xvfbv.strip()}, private display, ' + (('window manager ' + os.environ['BENCH_WM']) if os.environ.get('BENCH_WM') else 'no window manager') + f'; Qt {qtv}; ' +
             ('a private D-Bus session bus' if os.environ.get('BENCH_SESSION_BUS') == '1' else 'no D-Bus session bus (autolaunch)'))
lines.append(f'- Load average (1, 5, 15 min) at the start {os.environ.get("BENCH_LOAD_START", "?")}, at the end ' +
             ' '.join(open('/proc/loadavg').read().split()[:3]))
lines.append(f'- Brask: {os.environ.get("BENCH_BRASK", "?")}' + (f' ({os.environ["BRASK_NOTE"]})' if os.environ.get('BRASK_NOTE') else ''))
lines.append(f'- {runs} rounds (programs taking turns), ' + (f'idle counts over 3 × {idle:g} s' if idle else 'no idle counts') + '; every program run by bench_probe as an ordinary user\n')
def devices(name):
    never = sum(1 for v in data.get(name, {}).get('devices_ms', []) if v == 'none')
    text = mmm(nums(name, 'devices_ms'))
    return text + (f'; {never} runs never' if never else '')

lines.append('| program | time to the keyboard held, ms: median (min–max) | time to the keyboard and the pointer both held, ms | time to every input device held too, ms | window mapped, ms | window drawn, ms | unlock after Return, ms | VmRSS locked (all its processes summed), KiB | resident together (a page of two processes once), KiB | PSS, KiB | private dirty, KiB | wake-ups/s idle (perf sched_wakeup) | context switches/s idle | failed runs |')
lines.append('|---|---|---|---|---|---|---|---|---|---|---|---|---|---|')
for n in names + ['bare Qt, grab when shown, caret not blinking']:
    idle_n = n + ' (idle)'
    rss = nums(n, 'rss_kb')
    kib = lambda key: '{:.0f}'.format(statistics.median(nums(n, key))) if nums(n, key) else '-'
    lines.append('| {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} |'.format(
        n, mmm(nums(n, 'lock_ms')), mmm(nums(n, 'both_ms')), devices(n), mmm(nums(n, 'mapped_ms')),
        mmm(nums(n, 'drawn_ms')), mmm(nums(n, 'unlock_ms'), '{:.2f}'),
        '{:.0f}'.format(statistics.median(rss)) if rss and 'holder' not in n else '-', kib('together_kb'), kib('pss_kb'), kib("dirty_kb"),
        mmm(nums(idle_n, 'wakeups_per_s'), '{:.2f}'), mmm(nums(idle_n, 'csw_per_s'), '{:.2f}'),
        errors.get(n, 0) + errors.get(idle_n, 0)))

def low(name, key):
    xs = nums(name, key)
    return min(xs) if xs else None

peers = {p: med(p, 'lock_ms') for p in ('xtrlock', 'i3lock -n')}
peers = {p: v for p, v in peers.items() if v}
b = med('brask', 'lock_ms')
bmin = low('brask', 'lock_ms')
floor_name = 'floor: bare Xlib open and grab'
f, fmin = med(floor_name, 'lock_ms'), low(floor_name, 'lock_ms')
lines.append('')
lines.append('## Against the targets\n')
if b and peers:
    fastest = min(peers, key=peers.get)
    pmin = low(fastest, 'lock_ms')
    ok = b <= 0.8 * peers[fastest]
    lines.append(f'- Time to lock (until the keyboard is held), medians: Brask {b:.2f} ms, fastest peer {fastest} {peers[fastest]:.2f} ms: '
                 f'{b / peers[fastest]:.2f}× (target ≤ 0.8×: {"met" if ok else "missed"}); ' +
                 ', '.join(f'{b / v:.2f}× {p}' for p, v in peers.items()) +
                 (f'; {b / med("bare Qt, grab when shown", "lock_ms"):.2f}× the bare Qt window grabbing when shown'
                  if med('bare Qt, grab when shown', 'lock_ms') else ''))
    lines.append(f'- Time to lock (until the keyboard is held), minimums: Brask {bmin:.2f} ms, {fastest} {pmin:.2f} ms: {bmin / pmin:.2f}×')
if b and f:
    lines.append(f'- Against the floor: Brask {b:.2f} ms, floor {f:.2f} ms, {b - f:+.2f} ms on the medians; '
                 f'minimums {bmin:.2f} and {fmin:.2f} ms, {bmin - fmin:+.2f} ms (target ≤ +1 ms: '
                 f'{"met" if b - f <= 1 else "missed"})')
bb = {p: med(p, 'both_ms') for p in ('brask', 'xtrlock', 'i3lock -n', 'floor: bare Xlib open and grab both')}
if bb['brask'] is not None:
    peersBoth = {p: v for p, v in bb.items() if v and p in ('xtrlock', 'i3lock -n')}
    text = f'- Time to the keyboard and the pointer both held (the probe trying both grabs throughout), medians: Brask {bb["brask"]:.2f} ms'
    if peersBoth:
        fastest = min(peersBoth, key=peersBoth.get)
        text += (f', fastest peer {fastest} {peersBoth[fastest]:.2f} ms: {bb["brask"] / peersBoth[fastest]:.2f}× '
                 f'(target ≤ 0.8×: {"met" if bb["brask"] <= 0.8 * peersBoth[fastest] else "missed"})')
    fb = bb['floor: bare Xlib open and grab both']
    if fb:
        text += (f'; the floor grabbing both {fb:.2f} ms, {bb["brask"] - fb:+.2f} ms (target ≤ +1 ms: '
                 f'{"met" if bb["brask"] - fb <= 1 else "missed"})')
    bmins = {p: low(p, 'both_ms') for p in bb}
    text += '; minimums ' + ', '.join(f'{p} {v:.2f}' for p, v in bmins.items() if v is not None)
    lines.append(text)
u = med('brask', 'unlock_ms')
if u is not None:
    # Not the same work: Brask compares the typed text with the password it
    # holds; the peers check the account's password.
    checks = {'xtrlock': 'crypt() against the account\'s shadow entry', 'i3lock -n': 'PAM'}
    lines.append(f'- Unlock: Brask {u:.2f} ms from the Return press to a free keyboard (target < 5 ms), comparing the '
                 'typed text with the password it holds in memory' +
                 ''.join(f'; {p} {med(p, "unlock_ms"):.2f} ms, checking with {checks[p]}'
                         for p in ('xtrlock', 'i3lock -n') if med(p, 'unlock_ms') is not None))
bare = 'bare Qt, no grab'
db, dq = med('brask', 'drawn_ms'), med(bare, 'drawn_ms')
if db and dq:
    lines.append(f'- Window drawn: Brask {db:.1f} ms, the bare Qt window {dq:.1f} ms: {db - dq:+.1f} ms on the medians '
                 f'(target: no later); minimums {low("brask", "drawn_ms"):.1f} and {low(bare, "drawn_ms"):.1f} ms')
for key, what in (('rss_kb', 'VmRSS summed'), ('together_kb', 'resident pages, each once'), ('pss_kb', 'PSS')):
    rb, rq = med('brask', key), med('bare Qt, grab when shown', key)
    if rb and rq:
        lines.append(f'- Memory ({what}: the core and the window, against the bare window): Brask {rb:.0f} KiB, '
                     f'bare Qt window {rq:.0f} KiB: {rb / rq:.2f}× (target ≤ 1.1×)')
parts = data.get('brask', {}).get('rss_parts', [])
if parts:
    core = statistics.median(float(p.split('+')[0]) for p in parts)
    lines.append(f'- Of Brask\'s VmRSS the core has {core:.0f} KiB (median)')
if 'brask before' in data:
    fig = lambda n, k, f: (f.format(med(n, k)) if med(n, k) is not None else '-')
    lines.append('- Brask before (' + os.environ.get('BRASK_BEFORE', '?') + ') beside Brask: drawn ' +
                 fig('brask before', 'drawn_ms', '{:.1f}') + ' and ' + fig('brask', 'drawn_ms', '{:.1f}') + ' ms; resident together ' +
                 fig('brask before', 'together_kb', '{:.0f}') + ' and ' + fig('brask', 'together_kb', '{:.0f}') + ' KiB; context switches idle ' +
                 fig('brask before (idle)', 'csw_per_s', '{:.2f}') + ' and ' + fig('brask (idle)', 'csw_per_s', '{:.2f}') + '/s')
cb = med('brask (idle)', 'csw_per_s')
cq = med('bare Qt, grab when shown (idle)', 'csw_per_s')
if cb is not None and cq is not None:
    lines.append(f'- Context switches idle, every thread of every process: Brask {cb:.2f}/s, the bare Qt window with its '
                 f'blinking caret {cq:.2f}/s (target: only the caret\'s)')
wb = med('brask (idle)', 'wakeups_per_s')
wq = med('bare Qt, grab when shown (idle)', 'wakeups_per_s')
w0 = med('bare Qt, grab when shown, caret not blinking (idle)', 'wakeups_per_s')
if wb is not None and wq is not None:
    lines.append(f'- Wake-ups: Brask {wb:.2f}/s, bare Qt window with its blinking caret {wq:.2f}/s, '
                 f'the same with the caret not blinking {w0 if w0 is not None else float("nan"):.2f}/s '
                 '(target: nothing beyond the caret)')
# Phase traces: the median time of each traced call, in order of occurrence.
phases = {}
seen = set()
for line in open(traces):
    name, what, t, run = line.rstrip('\n').split('|')
    what = what.strip()
    if (name, what, run) in seen:
        continue  # the first call of each kind in a run
    seen.add((name, what, run))
    phases.setdefault(name, {}).setdefault(what, []).append(float(t))
if phases:
    lines.append('')
    lines.append('## Where the start goes (LD_PRELOAD trace, ms since exec, median of 7)\n')
    for name, marks in phases.items():
        items = sorted(((statistics.median(v), k) for k, v in marks.items()), key=lambda x: x[0])
        lines.append(f'- {name}: ' + '; '.join(f'{k} {m:.1f}' for m, k in items))
open(out, 'w').write('\n'.join(lines) + '\n')
print('\n'.join(lines))
EOF
if [ -s "$WORK/stderr.txt" ]; then
    echo "(stderr of the programs, first lines:)" >&2
    sort "$WORK/stderr.txt" | uniq -c | sort -rn | head -5 >&2
fi
