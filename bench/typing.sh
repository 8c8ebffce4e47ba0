#!/usr/bin/env bash
# What typing costs: N keys (500, 2000, 10000 by default) typed through XTest
# into Brask's locked password field and into a bare Qt QLineEdit in Password
# echo mode, on one private Xvfb; CPU seconds of each program.  A third
# program holds the form layer's masked field alone, without Brask around it.
#
#   bench/typing.sh [RUNS] [KEY COUNTS...]     # defaults 3 and 500 2000 10000
#
# BUILD (default /work/build-bench) is built as needed; BRASK is the binary to
# measure (default $BUILD/brask); WM=openbox runs a window manager.  Prints a
# Markdown table of medians to stdout.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-/work/build-bench}
RUNS=${1:-3}
shift || true
COUNTS=("$@")
[ ${#COUNTS[@]} -gt 0 ] || COUNTS=(500 2000 10000)

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD" --target brask bench_typing bench_typing_field >/dev/null
BRASK=${BRASK:-$BUILD/brask}
TYPING=$BUILD/bench/bench_typing
FIELD=$BUILD/bench/bench_typing_field

WORK=$(mktemp -d)
XVFB_PID=
WM_PID=
cleanup() {
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

N=${DISPLAY_NUMBER:-140}
while [ -e "/tmp/.X11-unix/X$N" ] || [ -e "/tmp/.X$N-lock" ]; do N=$((N + 1)); done
Xvfb ":$N" -nolisten tcp -screen 0 1280x1024x24 >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
export DISPLAY=":$N"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
xdpyinfo >/dev/null 2>&1 || { echo "typing.sh: Xvfb did not start" >&2; exit 2; }
unset DBUS_SESSION_BUS_ADDRESS XDG_SESSION_TYPE WAYLAND_DISPLAY
if [ -n "${WM:-}" ]; then
    "$WM" >"$WORK/wm.log" 2>&1 &
    WM_PID=$!
    sleep 1
fi
# One session bus for every program, as a desktop session has.
eval "$(dbus-launch --sh-syntax)"
trap 'kill "$DBUS_SESSION_BUS_PID" 2>/dev/null || true; cleanup' EXIT

# Brask's password file (the password scrambled up by 7, CR LF, the hint, CR LF).
export XDG_DATA_HOME=$WORK/data
mkdir -p "$XDG_DATA_HOME/brask/drive_c/Windows/System"
printf 'wxyz\r\nbench hint\r\n' >"$XDG_DATA_HOME/brask/drive_c/Windows/System/WinBrask.ini"   # "pqrs"
chmod -R go-rwx "$XDG_DATA_HOME"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

run() {   # name keys command...
    local name=$1 keys=$2
    shift 2
    local cpus=() users=() syss=() walls=() line
    for _ in $(seq "$RUNS"); do
        XDG_RUNTIME_DIR=$(mktemp -d "$WORK/rt.XXXXXX")
        export XDG_RUNTIME_DIR
        line=$("$TYPING" --keys "$keys" -- "$@" 2>>"$WORK/$name.log")
        cpus+=("$(sed -n 's/.*cpu_s=\([0-9.]*\).*/\1/p' <<<"$line")")
        users+=("$(sed -n 's/.*user_s=\([0-9.]*\).*/\1/p' <<<"$line")")
        syss+=("$(sed -n 's/.*sys_s=\([0-9.]*\).*/\1/p' <<<"$line")")
        walls+=("$(sed -n 's/.*wall_s=\([0-9.]*\).*/\1/p' <<<"$line")")
    done
    printf '| %s | %s | %s | %s | %s | %s |\n' "$name" "$keys" "$(printf '%s\n' "${cpus[@]}" | median)" \
        "$(printf '%s\n' "${users[@]}" | median)" "$(printf '%s\n' "${syss[@]}" | median)" \
        "$(printf '%s\n' "${walls[@]}" | median)"
}

echo "| program | keys | CPU s (median of $RUNS) | of it user | of it kernel | first key to idle, s |"
echo "|---|---|---|---|---|---|"
for keys in "${COUNTS[@]}"; do
    run "bare QLineEdit (Password)" "$keys" "$FIELD"
    run "the form layer's masked field alone" "$keys" "$FIELD" --field masked
    run "Brask, locked" "$keys" "$BRASK"
done
if grep -h field_length "$WORK"/*.log >/dev/null 2>&1; then
    echo
    echo "Bare field lengths at the end: $(grep -h field_length "$WORK"/*.log | sort | uniq -c | tr -s ' ' | paste -sd ',')"
fi
