#!/usr/bin/env bash
# Are keys typed from the moment the keyboard is held lost or reordered?
# Starts Brask RUNS times (default 20) on a private Xvfb.  bench_probe types
# the password through XTest as soon as it sees the keyboard held (a key
# every 3 ms, so the keys arrive while the program library and Qt are still
# loading), then Return 200 ms later.  A run keeps every key when that
# Return frees the keyboard: the password reached the field whole and in
# order.  Any user may run it.
#
#   bench/keys.sh [RUNS]            (BUILD defaults to /work/build-bench)
set -euo pipefail
RUNS=${1:-20}
HERE=$(cd "$(dirname "$0")" && pwd)
SRC=$(cd "$HERE/.." && pwd)
BUILD=${BUILD:-/work/build-bench}
if [ ! -f "$BUILD/build.ninja" ] && [ ! -f "$BUILD/Makefile" ]; then
    cmake -S "$SRC" -B "$BUILD" >/dev/null
fi
cmake --build "$BUILD" --target brask bench_probe -j8 >/dev/null
BRASK=${BRASK:-$BUILD/brask}
PROBE=$BUILD/bench/bench_probe
PASSWORD=keysbench7

N=${DISPLAY_NUMBER:-120}
while [ -e "/tmp/.X11-unix/X$N" ] || [ -e "/tmp/.X$N-lock" ]; do N=$((N + 1)); done
Xvfb ":$N" -nolisten tcp -screen 0 1280x1024x24 >/dev/null 2>&1 &
XVFB=$!
WORK=$(mktemp -d)
trap 'kill $XVFB 2>/dev/null || true; rm -rf "$WORK"' EXIT
export DISPLAY=":$N"
unset DBUS_SESSION_BUS_ADDRESS XDG_SESSION_TYPE WAYLAND_DISPLAY
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done

# The password file: every byte raised by 7, CR LF, the hint, CR LF.
mkdir -p "$WORK/data/brask/drive_c/Windows/System"
python3 - "$WORK/data/brask/drive_c/Windows/System/WinBrask.ini" "$PASSWORD" <<'PY'
import sys
with open(sys.argv[1], 'wb') as f:
    f.write(bytes(ord(c) + 7 for c in sys.argv[2]) + b'\r\nhint\r\n')
PY

kept=0
for r in $(seq "$RUNS"); do
    rt=$(mktemp -d "$WORK/run.XXXXXX")
    chmod 700 "$rt"
    line=$("$PROBE" --env "XDG_RUNTIME_DIR=$rt" --env "XDG_DATA_HOME=$WORK/data" --env "HOME=$WORK/data" \
        --settle 0 --unlock "$PASSWORD" -- "$BRASK" 2>/dev/null || true)
    case $line in *unlock_ms=*) kept=$((kept + 1)) ;; esac
    printf 'run %2d: %s\n' "$r" "$line"
    rm -rf "$rt"
done
echo "every key kept in order: $kept of $RUNS runs"
