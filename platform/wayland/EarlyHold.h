// The session lock taken before anything large is loaded: a small library of
// its own (libwayland-client and libc only), loaded by a first stage, which
// connects to the compositor, copies what every output shows, asks for the
// session lock with a lock surface on every output showing its copy, and
// keeps the keys sent to it.  The program then takes all of it over (the
// connection, the lock, the surfaces, the copies, the keys) through
// EarlyHold.  Plain C types only.
#pragma once

#include <stdint.h>

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_seat;
struct wl_keyboard;
struct wl_array;
struct wl_output;
struct wl_surface;
struct wl_buffer;
struct ext_session_lock_manager_v1;
struct ext_session_lock_v1;
struct ext_session_lock_surface_v1;
struct zwlr_screencopy_manager_v1;
struct zwlr_screencopy_frame_v1;

extern "C" {

enum { kEarlyHoldMostOutputs = 16, kEarlyHoldMostKeys = 512 };

struct EarlyHoldOutput {
    uint32_t name;  // the wl_output global's name
    struct wl_output* output;
    // The copy of what it showed, as the compositor made it (0 width: none).
    void* pixels;
    uint32_t bytes, format, width, height, stride;
    int yInvert, copied, copyDone;
    struct zwlr_screencopy_frame_v1* frame;
    struct wl_buffer* copyBuffer;
    // The same memory as an opaque buffer (XRGB8888), where the copy's
    // format allows: shown as it is, nothing drawn.
    struct wl_buffer* copyView;
    // Its lock surface, and the size last configured (0 until then).
    struct wl_surface* surface;
    struct ext_session_lock_surface_v1* role;
    uint32_t configuredWidth, configuredHeight;
    // The early hold's own buffer on it, made ready while the compositor
    // answers the lock (shownIsCopy: the copy's memory, which it then owns).
    struct wl_buffer* shown;
    void* shownPixels;
    uint32_t shownBytes, shownWidth, shownHeight;
    int shownIsCopy;
};

// What the keyboards sent, kept in order: a key, a change of the modifiers,
// the keyboard leaving our surface, or a keymap (each keyboard has its own:
// a key means what the keymap sent last before it says).
enum { kEarlyHoldKey = 0, kEarlyHoldModifiers = 1, kEarlyHoldLeave = 2, kEarlyHoldKeymap = 3 };
struct EarlyHoldKey {
    // kEarlyHoldKey: a = key, b = state; kEarlyHoldModifiers: a..d;
    // kEarlyHoldLeave; kEarlyHoldKeymap: a = descriptor (the taker's to
    // close), b = format, c = size.
    int kind;
    uint32_t a, b, c, d;
};

struct EarlyHold {
    struct wl_display* display;  // nullptr: no connection was made
    struct wl_registry* registry;
    struct wl_compositor* compositor;
    struct wl_shm* shm;
    struct wl_seat* seat;
    // The seat's keyboard while it has one: a keyboard capability lost
    // makes it inert, and one that comes back is a new keyboard.
    struct wl_keyboard* keyboard;
    // The seat said what it has at least once (what it says later comes).
    int seatHeard;
    // 1 while the keyboard came after the connection was made and has not
    // yet entered a surface: the keys down at that first enter were pressed
    // on it, and their presses came before we had the keyboard.
    int keyboardIsNew;
    struct ext_session_lock_manager_v1* lockManager;
    struct zwlr_screencopy_manager_v1* screencopy;
    struct ext_session_lock_v1* lock;  // nullptr: none asked for
    int locked, finished;
    // EarlyHoldUnlock is under way: nothing more is drawn.
    int unlocking;
    struct EarlyHoldOutput outputs[kEarlyHoldMostOutputs];
    int outputCount;
    struct EarlyHoldKey keys[kEarlyHoldMostKeys];
    int keyCount;
    // The keyboard's last repeat (both 0: none said).
    int32_t repeatRate, repeatDelay;

    // EarlyHoldLetGo, for the taker (which does not link this library).
    void (*letGo)(struct EarlyHold* hold);
    // EarlyHoldUnlock, for a first stage whose program cannot take over.
    void (*unlock)(struct EarlyHold* hold);

    // Set by whoever takes the hold over: the lock's news from then on.
    // configured: a lock surface's new size (already acknowledged).
    void* taker;
    void (*onLocked)(void* taker);
    void (*onFinished)(void* taker);
    void (*onConfigured)(void* taker, int output, uint32_t width, uint32_t height);
    // And the keyboard's, which the taker of the keyboard keeps; from then
    // on the taker follows the seat's keyboards itself.  keys: those down
    // at the enter (wl_keyboard.enter's array).
    void* keyboardTaker;
    void (*onKeymap)(void* taker, uint32_t format, int fd, uint32_t size);
    void (*onKeyboardEnter)(void* taker, struct wl_surface* surface, struct wl_array* keys);
    void (*onKeyboardLeave)(void* taker);
    void (*onKey)(void* taker, uint32_t serial, uint32_t key, uint32_t state);
    void (*onModifiers)(void* taker, uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);
    void (*onRepeatInfo)(void* taker, int32_t rate, int32_t delay);
};

// Connects (to $WAYLAND_DISPLAY), copies the outputs and asks for the lock;
// waits for the compositor's answer, and once granted until every lock
// surface has been configured and sent its first buffer, timeoutMs at most.
// 1 when it locked.
// Without the session lock on offer nothing is asked and the connection
// stays open for the program to see so.
typedef int (*EarlyHoldTakeFunction)(struct EarlyHold* hold, int timeoutMs);
int EarlyHoldTake(struct EarlyHold* hold, int timeoutMs);
// What the taker no longer needs: the registry, the seat, the screen copy
// and the copies (taken first).  The connection, the lock, the surfaces
// (with the early buffers until they show others) and the keyboard stay.
typedef void (*EarlyHoldLetGoFunction)(struct EarlyHold* hold);
void EarlyHoldLetGo(struct EarlyHold* hold);
// Unlocks a lock granted, and gives up one still asked for, once the
// compositor has answered what was sent before (a round trip), then waits
// for its answer: for a program that cannot be started after all.
void EarlyHoldUnlock(struct EarlyHold* hold);
}

#define EARLY_HOLD_TAKE "EarlyHoldTake"
#define EARLY_HOLD_LET_GO "EarlyHoldLetGo"
