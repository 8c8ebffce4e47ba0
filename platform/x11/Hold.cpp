/*
 * Repeats a grab attempt until it succeeds. Want, Lost, Retake and the timer all lead into Take,
 * which either marks the grab held, stops the timer and emits Taken, or leaves the timer running
 * for another try. Drop clears the failure state, so a later Want starts its count anew.
 */
#include "platform/x11/Hold.h"

#include <cstdio>
#include <thread>
#include <xcb/xcb.h>

namespace x11 {
namespace {

using Clock = std::chrono::steady_clock;

const char* GrabStatusName(int status) {
    switch (status) {
    case XCB_GRAB_STATUS_SUCCESS: return "Success";
    case XCB_GRAB_STATUS_ALREADY_GRABBED: return "AlreadyGrabbed";
    case XCB_GRAB_STATUS_INVALID_TIME: return "InvalidTime";
    case XCB_GRAB_STATUS_NOT_VIEWABLE: return "NotViewable";
    case XCB_GRAB_STATUS_FROZEN: return "Frozen";
    }
    return "no answer";
}

}  // namespace

Hold::Hold(const char* what, std::function<int()> attempt) : what_(what), attempt_(std::move(attempt)) {
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, [this] { Take(false); });
}

void Hold::Want(bool waitInCall) {
    wanted_ = true;
    Take(waitInCall);
}

void Hold::Drop() {
    wanted_ = false;
    held_ = false;
    failing_ = false;
    reported_ = false;
    timer_.stop();
}

void Hold::Lost() {
    // Cleared first, so that the next success counts as fresh.
    held_ = false;
    Take(false);
}

void Hold::Take(bool waitInCall) {
    if (!wanted_) {
        timer_.stop();
        return;
    }
    const auto start = Clock::now();
    // A run of failures keeps its first start time across calls. With a try every 50 ms, the
    // message below comes after about twenty ticks.
    if (!failing_) failingSince_ = start;
    // Without waitInCall this runs once. With it the calling thread sleeps between tries for up to
    // about a second, and its event loop does not run meanwhile.
    for (;;) {
        const int status = attempt_();
        if (status == XCB_GRAB_STATUS_SUCCESS) {
            // Read before held_ is set: a Retake that succeeds while the grab was held emits
            // Taken(false).
            const bool fresh = !held_;
            held_ = true;
            failing_ = false;
            timer_.stop();
            if (reported_) {
                std::fprintf(stderr, "x11: the %s is held now\n", what_);
                reported_ = false;
            }
            emit Taken(fresh);
            return;
        }
        lastStatus_ = status;
        if (!waitInCall || Clock::now() - start >= std::chrono::seconds(1)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    held_ = false;
    failing_ = true;
    if (!reported_ && Clock::now() - failingSince_ >= std::chrono::seconds(1)) {
        std::fprintf(stderr, "x11: cannot hold the %s yet (%s: %s); still trying\n", what_,
                     GrabStatusName(lastStatus_),
                     lastStatus_ == XCB_GRAB_STATUS_ALREADY_GRABBED ? "another program holds it"
                                                                    : "the window is not on the screen");
        std::fflush(stderr);
        reported_ = true;
    }
    // Starting a running timer would restart its interval, so only an idle one is started.
    if (!timer_.isActive()) timer_.start();
}

}  // namespace x11
