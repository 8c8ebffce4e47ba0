# What the Wayland rows of the benchmark share, sourced by wayland.sh and
# compositors.sh with SRC and BUILD set: the build of Brask and the targets named,
# and a data folder of its own with a password file (a start that locks),
# in DATA, removed on exit.
#   build_and_prepare TARGET...
build_and_prepare() {
    if [ ! -f "$BUILD/build.ninja" ] && [ ! -f "$BUILD/Makefile" ]; then
        cmake -S "$SRC" -B "$BUILD" -G Ninja >/dev/null
    fi
    cmake --build "$BUILD" --target brask "$@" -j 8 >/dev/null
    BRASK=${BRASK:-$BUILD/brask}
    DATA=$(mktemp -d)
    trap 'rm -rf "$DATA"' EXIT
    mkdir -p "$DATA/brask/drive_c/Windows/System"
    # The password "pw", each byte raised by 7, and a hint.
    printf 'w~\r\nhint\r\n' >"$DATA/brask/drive_c/Windows/System/WinBrask.ini"
}
