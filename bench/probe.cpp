// An outside X client that measures a locker.
//
//   bench_probe [options] -- command [args...]
//
// Launches the command (fork/exec, DISPLAY inherited), then asks the server
// for the keyboard every --poll microseconds (a grab on the root window and
// its ungrab sent back to back, so the probe never holds the keyboard across
// a scheduling gap that a locker could hit) until the answer is
// AlreadyGrabbed: that is "locked".  The time is taken from just before
// exec (stamped by the child into shared memory) to the reply.
//
// With --both it also tries the pointer each time, and reports the time
// until the keyboard and the pointer are both held (both_ms) beside the time
// until the keyboard is (lock_ms): a client that tries both grabs all along,
// against which a locker must win.  Once both are held it goes on trying
// every XInput slave device (XIGrabDevice, which would take that keyboard
// or mouse for the probe alone), and reports the time until every one is
// held too (devices_ms; none when some device is still free 3 s later).
//
// With --drawn it also watches the screen, in the same loop: the time until
// a new top-level window of the command is viewable (mapped_ms: the largest
// new child of the root that is mapped, 64 pixels or more each way) and until
// it is drawn (drawn_ms: three rows across that window, read back from the
// screen with GetImage, differ from what the screen showed there before the
// launch in at least half their pixels; a window that is mapped shows what
// was under it until its program draws, and no program's background is the
// root's weave of black and white).
//
// Once locked it can also
//   --nolock       do not wait for a lock (a program that never grabs: the
//                  measures below start --settle ms after the launch)
//   --rss          report the memory of the command's processes after
//                  --settle ms, summed over them all (the core and the
//                  window of a locker that runs in two): VmRSS (rss_kb),
//                  the resident pages of them all with a page two of them
//                  map counted once (together_kb, from their pagemaps: the
//                  probe must run as root), the proportional set size
//                  (pss_kb: a page shared with any other process counted by
//                  its share, so it moves with what else runs), the pages
//                  written to that are theirs alone (dirty_kb: heap, stacks,
//                  relocated data), and each process's VmRSS in the order of
//                  the tree (rss_parts),
//   --idle S       count the command's wake-ups over S seconds of idleness:
//                  voluntary + involuntary context switches of all its threads
//                  (/proc/<pid>/task/*/status) and, when perf is available,
//                  sched:sched_wakeup events of the process,
//   --unlock TEXT  type TEXT through XTest, then Return, and report the time
//                  from the Return press until the keyboard can be grabbed
//                  again.
// Then the command is ended (SIGTERM, SIGKILL after 1 s) unless it ended on
// its own.  One line of key=value pairs goes to stdout.
//
// --user NAME runs the command as that user (groups, uid, HOME, USER,
// LOGNAME), straight from the probe so that no runuser/PAM session cost is
// counted in anybody's time.  --env K=V adds to the child's environment.
// BENCH_EXEC_NS (CLOCK_MONOTONIC at exec, in ns) is put into the child's
// environment for programs that print their own phase times.
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include "ProcessTree.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <memory>
#include <unordered_set>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/mman.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double nowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void sleepUs(long us) {
    timespec ts{us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "bench_probe: %s\n", what);
    std::exit(2);
}

enum class Grab { Free, Held, Other };

// What a grab's reply says of the device.
template <class Reply>
Grab statusOf(Reply* reply, xcb_generic_error_t* err) {
    if (!reply) {
        free(err);
        return Grab::Other;
    }
    const auto status = reply->status;
    free(reply);
    if (status == XCB_GRAB_STATUS_SUCCESS) return Grab::Free;
    if (status == XCB_GRAB_STATUS_ALREADY_GRABBED || status == XCB_GRAB_STATUS_FROZEN) return Grab::Held;
    return Grab::Other;
}

// One look at the keyboard: grab and ungrab pipelined, then the grab's reply.
Grab look(xcb_connection_t* c, xcb_window_t root) {
    auto cookie = xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    xcb_flush(c);
    xcb_generic_error_t* err = nullptr;
    auto* reply = xcb_grab_keyboard_reply(c, cookie, &err);
    return statusOf(reply, err);
}

// One look at the pointer, as at the keyboard.
Grab lookPointer(xcb_connection_t* c, xcb_window_t root) {
    auto cookie = xcb_grab_pointer(c, 0, root, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                   XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_flush(c);
    xcb_generic_error_t* err = nullptr;
    auto* reply = xcb_grab_pointer_reply(c, cookie, &err);
    return statusOf(reply, err);
}

// The XInput slave devices (keyboards and pointers, attached or floating).
std::vector<xcb_input_device_id_t> slaveDevices(xcb_connection_t* c) {
    std::vector<xcb_input_device_id_t> ids;
    free(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 0), nullptr));
    auto* r = xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr);
    if (!r) return ids;
    for (auto it = xcb_input_xi_query_device_infos_iterator(r); it.rem; xcb_input_xi_device_info_next(&it)) {
        const uint8_t type = it.data->type;
        if (type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD || type == XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER ||
            type == XCB_INPUT_DEVICE_TYPE_FLOATING_SLAVE)
            ids.push_back(it.data->deviceid);
    }
    free(r);
    return ids;
}

// One look at every device: each grab and ungrab pipelined; Held when every
// one is held by another client.
Grab lookDevices(xcb_connection_t* c, xcb_window_t root, const std::vector<xcb_input_device_id_t>& ids) {
    const uint32_t mask = XCB_INPUT_XI_EVENT_MASK_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_BUTTON_PRESS;
    std::vector<xcb_input_xi_grab_device_cookie_t> cookies;
    for (auto id : ids) {
        cookies.push_back(xcb_input_xi_grab_device(c, root, XCB_CURRENT_TIME, XCB_NONE, id,
                                                   XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_MODE_22_ASYNC, 0, 1,
                                                   &mask));
        xcb_input_xi_ungrab_device(c, XCB_CURRENT_TIME, id);
    }
    xcb_flush(c);
    Grab all = Grab::Held;
    for (auto& cookie : cookies) {
        xcb_generic_error_t* err = nullptr;
        const Grab g = statusOf(xcb_input_xi_grab_device_reply(c, cookie, &err), err);
        if (g != Grab::Held) all = g;
    }
    return all;
}

long readStatusField(const std::string& path, const char* key) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return -1;
    char line[256];
    long value = -1;
    const size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, n) == 0 && line[n] == ':') {
            value = std::strtol(line + n + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return value;
}

struct Memory {
    long rss = 0, pss = 0, dirty = 0, together = 0;
    std::string parts;
};

// Adds the frames of pid's resident pages to frames (its pagemap: root
// reads the frame numbers).
void residentFrames(pid_t pid, std::unordered_set<uint64_t>& frames) {
    const std::string dir = "/proc/" + std::to_string(pid);
    FILE* maps = std::fopen((dir + "/maps").c_str(), "r");
    const int pagemap = open((dir + "/pagemap").c_str(), O_RDONLY);
    const long page = sysconf(_SC_PAGESIZE);
    char line[4096];
    std::vector<uint64_t> entries;
    while (maps && pagemap >= 0 && std::fgets(line, sizeof line, maps)) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(line, "%lx-%lx", &from, &to) != 2 || std::strstr(line, "[vsyscall]")) continue;
        entries.resize((to - from) / page);
        const ssize_t n = pread(pagemap, entries.data(), entries.size() * 8, static_cast<off_t>(from / page * 8));
        for (ssize_t i = 0; i < n / 8; ++i)
            if ((entries[i] >> 63) & 1) frames.insert(entries[i] & ((1ull << 55) - 1));
    }
    if (maps) std::fclose(maps);
    if (pagemap >= 0) close(pagemap);
}

// The memory of pid and every process below it, summed.
Memory treeMemory(pid_t pid) {
    Memory m;
    std::unordered_set<uint64_t> frames;
    for (pid_t p : processTree(pid)) {
        const std::string dir = "/proc/" + std::to_string(p);
        const long kb = readStatusField(dir + "/status", "VmRSS");
        if (kb > 0) m.rss += kb;
        m.parts += (m.parts.empty() ? "" : "+") + std::to_string(kb);
        const std::string rollup = dir + "/smaps_rollup";
        const long pss = readStatusField(rollup, "Pss");
        const long dirty = readStatusField(rollup, "Private_Dirty");
        if (pss > 0) m.pss += pss;
        if (dirty > 0) m.dirty += dirty;
        residentFrames(p, frames);
    }
    m.together = static_cast<long>(frames.size()) * (sysconf(_SC_PAGESIZE) / 1024);
    return m;
}

// What the screen shows, as 32-bit pixels (depth 24).
struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

Image screenImage(xcb_connection_t* c, xcb_window_t root, int16_t x, int16_t y, uint16_t w, uint16_t h) {
    Image img;
    auto* r = xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, x, y, w, h, ~0u), nullptr);
    if (!r) return img;
    const int n = xcb_get_image_data_length(r) / 4;
    if (n == w * h) {
        const auto* d = reinterpret_cast<const uint32_t*>(xcb_get_image_data(r));
        img.width = w;
        img.height = h;
        img.pixels.assign(d, d + n);
        for (auto& px : img.pixels) px &= 0xffffff;
    }
    free(r);
    return img;
}

struct Rect {
    int16_t x = 0, y = 0;
    uint16_t w = 0, h = 0;
};

// The top-level windows of the screen: children of the root.
std::vector<xcb_window_t> topLevels(xcb_connection_t* c, xcb_window_t root) {
    std::vector<xcb_window_t> out;
    auto* r = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!r) return out;
    const xcb_window_t* w = xcb_query_tree_children(r);
    out.assign(w, w + xcb_query_tree_children_length(r));
    free(r);
    return out;
}

// Watches for the command's window: mapped, then drawn.
class ScreenWatch {
public:
    ScreenWatch(xcb_connection_t* c, xcb_window_t root, uint16_t width, uint16_t height)
        : c_(c), root_(root), before_(screenImage(c, root, 0, 0, width, height)), known_(topLevels(c, root)) {}

    // One look; true once the window is drawn.  The largest window so far
    // is watched: a small one (an icon of its own) may come first.
    bool Look(double now) {
        if (drawnAt != 0) return true;
        FindMapped(now);
        if (mappedAt == 0) return false;
        int differ = 0, total = 0;
        for (int row : {window_.h / 4, window_.h / 2, window_.h * 3 / 4}) {
            const int y = window_.y + row;
            if (y < 0 || y >= before_.height) continue;
            const int x0 = window_.x < 0 ? 0 : window_.x;
            const int x1 = window_.x + window_.w > before_.width ? before_.width : window_.x + window_.w;
            if (x1 <= x0) continue;
            const Image now = screenImage(c_, root_, static_cast<int16_t>(x0), static_cast<int16_t>(y),
                                          static_cast<uint16_t>(x1 - x0), 1);
            for (int x = x0; x < x1 && !now.pixels.empty(); ++x) {
                ++total;
                if (now.pixels[x - x0] != before_.pixels[static_cast<size_t>(y) * before_.width + x]) ++differ;
            }
        }
        if (total > 0 && differ * 2 >= total) drawnAt = now;
        return drawnAt != 0;
    }

    double mappedAt = 0, drawnAt = 0;

private:
    void FindMapped(double now) {
        for (xcb_window_t w : topLevels(c_, root_)) {
            bool known = false;
            for (xcb_window_t k : known_) known = known || k == w;
            if (known) continue;
            auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
            auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
            const long area = g ? static_cast<long>(g->width) * g->height : 0;
            if (a && g && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT &&
                g->width >= 32 && g->height >= 32 && area > area_) {
                area_ = area;
                window_ = Rect{g->x, g->y, g->width, g->height};
                mappedAt = now;
            }
            free(a);
            free(g);
        }
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
    Image before_;
    std::vector<xcb_window_t> known_;
    Rect window_;
    long area_ = 0;
};

// Context switches of every thread of pid, and the thread count.
long contextSwitches(pid_t pid, int* threads) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    long total = 0;
    int count = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string status = dir + "/" + e->d_name + "/status";
        const long v = readStatusField(status, "voluntary_ctxt_switches");
        const long nv = readStatusField(status, "nonvoluntary_ctxt_switches");
        if (v >= 0) total += v;
        if (nv >= 0) total += nv;
        ++count;
    }
    closedir(d);
    if (threads) *threads = count;
    return total;
}

struct KeyMap {
    xcb_keycode_t min = 0;
    int perCode = 0;
    std::vector<xcb_keysym_t> syms;
};

KeyMap loadKeyMap(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    KeyMap m;
    m.min = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* r = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, m.min, count), nullptr);
    if (!r) die("cannot read the keyboard mapping");
    m.perCode = r->keysyms_per_keycode;
    auto* s = xcb_get_keyboard_mapping_keysyms(r);
    m.syms.assign(s, s + xcb_get_keyboard_mapping_keysyms_length(r));
    free(r);
    return m;
}

// The keycode for a keysym and whether it needs Shift.
bool findKey(const KeyMap& m, xcb_keysym_t sym, xcb_keycode_t* code, bool* shift) {
    for (int col = 0; col < 2 && col < m.perCode; ++col) {
        for (size_t i = 0; i * m.perCode + col < m.syms.size(); ++i) {
            if (m.syms[i * m.perCode + col] == sym) {
                *code = static_cast<xcb_keycode_t>(m.min + i);
                *shift = col == 1;
                return true;
            }
        }
    }
    return false;
}

void fakeKey(xcb_connection_t* c, xcb_keycode_t code, bool press) {
    xcb_test_fake_input(c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
}

// Releases every key the server has down; how many there were.  A key left
// down would autorepeat into the next program's measures.
int releaseDownKeys(xcb_connection_t* c) {
    auto* r = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
    if (!r) return 0;
    int down = 0;
    for (int code = 8; code < 256; ++code) {
        if (r->keys[code / 8] & (1 << (code % 8))) {
            fakeKey(c, static_cast<xcb_keycode_t>(code), false);
            ++down;
        }
    }
    free(r);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return down;
}

void usage() {
    std::fprintf(
        stderr,
        "usage: bench_probe [--user NAME] [--env K=V]... [--poll US] [--timeout MS] [--settle MS]\n"
        "                   [--nolock] [--both] [--drawn] [--rss] [--idle S] [--unlock TEXT] -- command [args...]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    const char* user = nullptr;
    std::vector<std::string> extraEnv;
    long pollUs = 500;
    double timeoutMs = 10000;
    double settleMs = 500;
    bool wantRss = false;
    double idleS = 0;
    const char* unlockText = nullptr;
    bool noLock = false;
    bool both = false;
    bool drawn = false;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--") {
            ++i;
            break;
        } else if (a == "--user") {
            user = next();
        } else if (a == "--env") {
            extraEnv.emplace_back(next());
        } else if (a == "--poll") {
            pollUs = std::atol(next());
        } else if (a == "--timeout") {
            timeoutMs = std::atof(next());
        } else if (a == "--settle") {
            settleMs = std::atof(next());
        } else if (a == "--rss") {
            wantRss = true;
        } else if (a == "--idle") {
            idleS = std::atof(next());
        } else if (a == "--both") {
            both = true;
        } else if (a == "--drawn") {
            drawn = true;
        } else if (a == "--nolock") {
            noLock = true;
        } else if (a == "--unlock") {
            unlockText = next();
        } else {
            usage();
        }
    }
    if (i >= argc) usage();
    char** command = argv + i;

    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) die("cannot open the display");
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int s = 0; s < screenNumber; ++s) xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const uint16_t screenWidth = it.data->width_in_pixels, screenHeight = it.data->height_in_pixels;
    if (look(c, root) != Grab::Free) die("the keyboard is not free before the launch");
    const int stuck = releaseDownKeys(c);

    passwd* pw = nullptr;
    if (user) {
        pw = getpwnam(user);
        if (!pw) die("no such user");
    }

    std::unique_ptr<ScreenWatch> screen;
    if (drawn) screen = std::make_unique<ScreenWatch>(c, root, screenWidth, screenHeight);

    // The child stamps the clock here just before exec.
    auto* stamp = static_cast<volatile double*>(
        mmap(nullptr, sizeof(double), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (stamp == MAP_FAILED) die("mmap");
    *stamp = 0;

    const pid_t child = fork();
    if (child < 0) die("fork");
    if (child == 0) {
        if (pw) {
            if (initgroups(pw->pw_name, pw->pw_gid) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0)
                _exit(126);
            setenv("HOME", pw->pw_dir, 1);
            setenv("USER", pw->pw_name, 1);
            setenv("LOGNAME", pw->pw_name, 1);
            if (chdir(pw->pw_dir) != 0) _exit(126);
        }
        for (const auto& kv : extraEnv) putenv(const_cast<char*>(kv.c_str()));
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const std::string ns = std::to_string(static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
        setenv("BENCH_EXEC_NS", ns.c_str(), 1);
        *stamp = ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
        execvp(command[0], command);
        _exit(127);
    }

    auto childGone = [&](int* status) { return waitpid(child, status, WNOHANG) == child; };
    auto finish = [&](int rc) {
        int status = 0;
        if (!childGone(&status)) {
            kill(child, SIGTERM);
            const double until = nowMs() + 1000;
            bool gone = false;
            while (nowMs() < until) {
                if (childGone(&status)) {
                    gone = true;
                    break;
                }
                sleepUs(2000);
            }
            if (!gone) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
            }
        }
        std::fflush(stdout);
        return rc;
    };

    // Time to lock: the keyboard held, and (with --both) the keyboard and
    // the pointer both held, the probe trying both grabs all along; a
    // program that never takes the pointer has 3 s more after the keyboard.
    const double start = nowMs();
    double lockedAt = 0, bothAt = 0, devicesAt = 0;
    const std::vector<xcb_input_device_id_t> devices = both ? slaveDevices(c) : std::vector<xcb_input_device_id_t>{};
    int status = 0;
    bool holdSeen = noLock;
    for (;;) {
        if (holdSeen) {
        } else if (bothAt != 0) {
            if (lookDevices(c, root, devices) == Grab::Held) {
                devicesAt = nowMs();
                holdSeen = true;
            }
            if (nowMs() - bothAt > 3000) holdSeen = true;
        } else {
            const Grab g = look(c, root);
            if (g == Grab::Held && lockedAt == 0) lockedAt = nowMs();
            if (!both && lockedAt != 0) holdSeen = true;
            if (both && lookPointer(c, root) == Grab::Held && g == Grab::Held) {
                bothAt = nowMs();
                continue;
            }
            if (both && lockedAt != 0 && nowMs() - lockedAt > 3000) holdSeen = true;
        }
        const bool shown = !screen || screen->Look(nowMs());
        if (holdSeen && shown) break;
        if (childGone(&status)) {
            std::printf("error=exited status=%d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status));
            return 1;
        }
        if (nowMs() - start > timeoutMs) {
            std::printf("error=timeout\n");
            return finish(1);
        }
        sleepUs(pollUs);
    }
    const double execAt = *stamp;
    if (noLock)
        std::printf("lock_ms=none");
    else
        std::printf("lock_ms=%.2f", lockedAt - execAt);
    if (both) {
        if (bothAt != 0)
            std::printf(" both_ms=%.2f", bothAt - execAt);
        else
            std::printf(" both_ms=none");
        if (devicesAt != 0)
            std::printf(" devices_ms=%.2f", devicesAt - execAt);
        else
            std::printf(" devices_ms=none");
    }
    if (screen) {
        if (screen->mappedAt != 0) std::printf(" mapped_ms=%.2f", screen->mappedAt - execAt);
        if (screen->drawnAt != 0) std::printf(" drawn_ms=%.2f", screen->drawnAt - execAt);
    }

    sleepUs(static_cast<long>(settleMs * 1000));
    // Every process of the locker counts: its memory is theirs together.
    if (wantRss) {
        const Memory m = treeMemory(child);
        std::printf(" rss_kb=%ld together_kb=%ld pss_kb=%ld dirty_kb=%ld rss_parts=%s", m.rss, m.together, m.pss,
                    m.dirty, m.parts.c_str());
    }
    const std::vector<pid_t> tree = processTree(child);

    if (idleS > 0) {
        // perf counts sched_wakeup of the process's threads (the event is
        // charged to the woken task); /proc gives its context switches.
        std::string perfOut = "/tmp/bench_probe_perf." + std::to_string(getpid());
        pid_t perf = -1;
        if (access("/usr/bin/perf", X_OK) == 0) {
            perf = fork();
            if (perf == 0) {
                std::string pid;
                for (pid_t p : tree) pid += (pid.empty() ? "" : ",") + std::to_string(p);
                const std::string secs = std::to_string(idleS);
                int devnull = open("/dev/null", O_WRONLY);
                dup2(devnull, 2);
                execl("/usr/bin/perf", "perf", "stat", "-x", ",", "-e", "sched:sched_wakeup", "-p", pid.c_str(), "-o",
                      perfOut.c_str(), "--", "sleep", secs.c_str(), (char*)nullptr);
                _exit(127);
            }
        }
        int threads = 0;
        auto treeSwitches = [&] {
            long total = 0;
            int count = 0;
            threads = 0;
            for (pid_t p : tree) {
                const long n = contextSwitches(p, &count);
                if (n > 0) total += n;
                threads += count;
            }
            return total;
        };
        const long before = treeSwitches();
        const double t0 = nowMs();
        sleepUs(static_cast<long>(idleS * 1e6));
        const long after = treeSwitches();
        const double secs = (nowMs() - t0) / 1000;
        std::printf(" threads=%d csw_per_s=%.2f", threads, (after - before) / secs);
        if (perf > 0) {
            int ps = 0;
            waitpid(perf, &ps, 0);
            FILE* f = std::fopen(perfOut.c_str(), "r");
            long wakeups = -1;
            if (f) {
                char line[512];
                while (std::fgets(line, sizeof line, f)) {
                    if (std::strstr(line, "sched:sched_wakeup")) wakeups = std::strtol(line, nullptr, 10);
                }
                std::fclose(f);
                unlink(perfOut.c_str());
            }
            if (wakeups >= 0) std::printf(" wakeups_per_s=%.2f", wakeups / idleS);
        }
    }

    if (!noLock && look(c, root) != Grab::Held) {
        std::printf(" error=not_held_after_settle\n");
        return finish(1);
    }

    if (unlockText) {
        const KeyMap map = loadKeyMap(c);
        xcb_keycode_t shiftCode = 0, code = 0;
        bool shift = false, dummy = false;
        if (!findKey(map, 0xffe1 /* Shift_L */, &shiftCode, &dummy)) die("no Shift key");
        for (const char* p = unlockText; *p; ++p) {
            if (!findKey(map, static_cast<unsigned char>(*p), &code, &shift)) die("a character has no key");
            if (shift) fakeKey(c, shiftCode, true);
            fakeKey(c, code, true);
            sleepUs(3000);
            fakeKey(c, code, false);
            if (shift) fakeKey(c, shiftCode, false);
            sleepUs(3000);
        }
        xcb_keycode_t ret = 0;
        if (!findKey(map, 0xff0d /* Return */, &ret, &shift)) die("no Return key");
        sleepUs(200000);  // the typed keys are handled; only Return is timed
        const double pressAt = nowMs();
        fakeKey(c, ret, true);
        double freeAt = 0;
        while (true) {
            const Grab g = look(c, root);
            if (g == Grab::Free) {
                freeAt = nowMs();
                break;
            }
            if (nowMs() - pressAt > 5000) break;
            sleepUs(pollUs);
        }
        fakeKey(c, ret, false);
        for (int tries = 0; tries < 20 && releaseDownKeys(c) > 0; ++tries) sleepUs(5000);
        if (freeAt > 0)
            std::printf(" unlock_ms=%.2f", freeAt - pressAt);
        else
            std::printf(" error=unlock_timeout");
    }
    if (stuck) std::printf(" keys_down_before=%d", stuck);
    std::printf("\n");
    const int rc = finish(0);
    releaseDownKeys(c);
    return rc;
}
