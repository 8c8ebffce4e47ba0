#!/usr/bin/env bash
# The Wayland row of the lock benchmark: time from just before exec to the
# test compositor's "locked" for that locker, Brask beside swaylock, a fresh
# compositor for every run, the two taking turns in each round.  Run by hand:
#
#   bench/wayland.sh [ROUNDS]          (default 15; writes bench/results-wayland.md)
#
# Environment: BUILD (default /work/build-bench), BRASK (default $BUILD/brask),
# OUT.  Brask starts with a password file of its own (a start that locks) and
# no session bus.
set -euo pipefail

ROUNDS=${1:-15}
HERE=$(cd "$(dirname "$0")" && pwd)
SRC=$(cd "$HERE/.." && pwd)
BUILD=${BUILD:-/work/build-bench}
OUT=${OUT:-$HERE/results-wayland.md}
command -v swaylock >/dev/null || { echo "wayland.sh: swaylock is missing" >&2; exit 2; }

# shellcheck source=bench/wayland-common.sh
. "$HERE/wayland-common.sh"
build_and_prepare bench_wayland_lock brask-test-compositor

rows=$(XDG_DATA_HOME="$DATA" HOME="$DATA" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
    "$BUILD/bench/bench_wayland_lock" "$BUILD/tests/wayland/compositor/brask-test-compositor" "$ROUNDS" \
    "brask=$BRASK" "swaylock=swaylock -c 000000")

{
    echo "# Wayland lock benchmark results"
    echo
    echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "- Machine: $(nproc) CPUs, kernel $(uname -r)"
    echo "- The test compositor (headless, one 1280x1024 output, pixman), a fresh one for every run; $ROUNDS rounds, the lockers taking turns on each desktop"
    echo "- Desktops: *rest*, a still 640x480 window, the compositor idle for 300–317 ms before the launch (a desktop left alone); *busy*, the window drawing itself anew every frame (a video), the launch at any phase of its frames; *started*, no window, the launch the moment the compositor takes clients (its first frame may still be pending)"
    echo "- Brask: $BRASK"
    echo
    echo "| desktop | program | time to locked, ms: median (min–max) | failed runs |"
    echo "|---|---|---|---|"
    echo "$rows" | while IFS=$'\t' read -r desktop name median min max failed; do
        echo "| $desktop | $name | $median ($min–$max) | $failed |"
    done
    echo
    for desktop in rest busy started; do
        brask=$(echo "$rows" | awk -F'\t' -v d=$desktop '$1==d && $2=="brask"{print $3}')
        sway=$(echo "$rows" | awk -F'\t' -v d=$desktop '$1==d && $2=="swaylock"{print $3}')
        echo "- $desktop: Brask against swaylock, medians: $(awk -v a="$brask" -v b="$sway" 'BEGIN{printf "%.2f×", a/b}') (target ≤ 0.8×)"
    done
} > "$OUT"
cat "$OUT"
