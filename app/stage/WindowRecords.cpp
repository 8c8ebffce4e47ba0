/*
 * Takes one datagram at a time off the window's socket and sorts it by length and kind; a separate
 * check holds a confinement rectangle against X's coordinate range and the root's current size.
 * Both report through Refused, whose count is shared by the whole process, so bad records and bad
 * rectangles use up the same sixteen lines.
 */
#include "app/stage/WindowRecords.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>

namespace core {
namespace {

// A window that floods is told of a few refusals, then once that it floods.
constexpr int kRefusalsSaid = 16;
int refusals = 0;

void Refused(const char* format, long long a, long long b = 0, long long c = 0, long long d = 0) {
    ++refusals;
    if (refusals > kRefusalsSaid) return;
    fputs("brask: refused from the window: ", stderr);
    fprintf(stderr, format, a, b, c, d);
    fputc('\n', stderr);
    if (refusals == kRefusalsSaid) fputs("brask: further refusals are not said\n", stderr);
}

// A kind added to the protocol passes only if its value lies between these two.
bool KindTheWindowSends(uint8_t kind) { return kind >= hold::kLock && kind <= hold::kPassword; }

// X coordinates are 16 bits with a sign.
bool InX(long long v) { return v >= -32768 && v <= 32767; }

}  // namespace

Received ReceiveFromWindow(int fd, hold::Message* m) {
    // MSG_TRUNC: the length of the whole datagram, however long.
    const ssize_t n = ::recv(fd, m, sizeof *m, MSG_DONTWAIT | MSG_TRUNC);
    // An interrupted call counts as nothing waiting, any other error as the end of the socket.
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Received::Nothing : Received::Closed;
    if (n == 0) return Received::Closed;
    // A longer datagram is cut to fit *m, yet n is its full length, so it fails here too. By then
    // *m has been overwritten.
    if (n != sizeof *m) {
        Refused("a record of %lld bytes (a record has %lld)", n, static_cast<long long>(sizeof *m));
        return Received::Refused;
    }
    if (!KindTheWindowSends(m->kind)) {
        Refused("a record of kind %lld", m->kind);
        return Received::Refused;
    }
    return Received::Record;
}

bool ConfinementFits(xcb_connection_t* c, xcb_window_t root, const hold::Message& m) {
    // The sums are made in long long, so 32000 + 1000 is seen as 33000 and refused below.
    const long long left = m.x, top = m.y, right = left + m.width, bottom = top + m.height;
    if (m.width < 1 || m.height < 1) {
        Refused("an empty confinement (%lld by %lld)", m.width, m.height);
        return false;
    }
    if (!InX(left) || !InX(top) || !InX(right) || !InX(bottom)) {
        Refused("a confinement past X's coordinates (%lld, %lld to %lld, %lld)", left, top, right, bottom);
        return false;
    }
    // Asked on each call, at the cost of a round trip, so a resized screen counts at its present
    // size.
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr);
    if (!g) return false;
    const long long width = g->width, height = g->height;
    free(g);
    // Right and bottom lie just past the rectangle: on a screen 1920 wide, left 1919 still touches
    // it and left 1920 does not.
    if (right <= 0 || bottom <= 0 || left >= width || top >= height) {
        Refused("a confinement off the screen (%lld, %lld to %lld, %lld)", left, top, right, bottom);
        return false;
    }
    if (left <= 0 && top <= 0 && right >= width && bottom >= height) {
        Refused("a confinement to the whole screen (%lld, %lld to %lld, %lld)", left, top, right, bottom);
        return false;
    }
    return true;
}

}  // namespace core
