#!/usr/bin/env bash
# Are keys typed during the start lost or reordered?  For each way of taking
# the keyboard early (bench_bare_qt modes), start the window on a private
# Xvfb, type "abcdefghijklmnop" with xdotool from DELAY seconds after the
# launch, then Return; the window prints what its field got.
#
#   bench/keys.sh            (BUILD defaults to /work/build-bench)
#
# A line reads: mode, delay, what the field got.  Keys typed before anybody
# holds the keyboard go to whatever had the focus (lost to the window); once
# it is held, every later key must arrive, in order.
set -euo pipefail
BUILD=${BUILD:-/work/build-bench}
B=$BUILD/bench
cmake --build "$BUILD" --target bench_bare_qt bench_holder >/dev/null
command -v xdotool >/dev/null || { echo "keys.sh: xdotool is missing" >&2; exit 2; }

N=${DISPLAY_NUMBER:-120}
while [ -e "/tmp/.X11-unix/X$N" ] || [ -e "/tmp/.X$N-lock" ]; do N=$((N + 1)); done
Xvfb ":$N" -nolisten tcp -screen 0 1280x1024x24 >/dev/null 2>&1 &
XVFB=$!
RT=$(mktemp -d)
trap 'kill $XVFB 2>/dev/null || true; rm -rf "$RT"' EXIT
export DISPLAY=":$N" XDG_RUNTIME_DIR=$RT
unset DBUS_SESSION_BUS_ADDRESS
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done

for mode in shown app-root handoff; do
    for delay in 0 0.01 0.02 0.03 0.05; do
        if [ "$mode" = handoff ]; then cmd=("$B/bench_holder" "$B/bench_bare_qt" --mode handoff)
        else cmd=("$B/bench_bare_qt" --mode "$mode"); fi
        out=$RT/out.txt
        (timeout 5 "${cmd[@]}" >"$out" 2>/dev/null || true) &
        job=$!
        sleep "$delay"
        xdotool type --delay 3 abcdefghijklmnop
        xdotool key Return
        wait "$job" || true
        xdotool keyup Return
        printf '%-9s delay %-5s %s\n' "$mode" "$delay" "$(cat "$out" 2>/dev/null || true)"
    done
done
