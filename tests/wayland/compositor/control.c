// The control channel.  Events go to standard output, one line each; a
// Unix socket beside the Wayland socket answers queries, one line for each
// line asked (see README.md).
#define _GNU_SOURCE
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#include <wlr/types/wlr_output.h>
#include <wlr/types/wlr_output_layout.h>
#include <wlr/util/box.h>
#include "server.h"

// Serves a line-based text protocol from the compositor's own event loop and prints timestamped
// event lines. control_init puts a listening socket on the display's loop, control_acceptable
// gives each connection its own control_client, and control_client_readable gathers bytes until a
// newline, has answer run the command, and writes the reply back. Commands run synchronously
// inside the loop callback, so they read and change the shared server state directly. The display
// must exist before control_init, and control_finish undoes the listening side.
struct control_client {
    struct server* server;
    int fd;
    struct wl_event_source* source;
    char buffer[512];
    size_t used;
};

void control_event(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The format passed in carries no newline, since the stamp ends the line. Microseconds are
    // zero-padded to six digits: 12 s and 5,000,000 ns print as at=12.005000, where unpadded
    // digits would read as 12.5000.
    fprintf(stdout, " at=%ld.%06ld\n", (long)now.tv_sec, now.tv_nsec / 1000);
    // Standard output into a pipe or file is fully buffered, so without the flush a reader waiting
    // for an event would not see it yet.
    fflush(stdout);
}

int client_pid(struct wl_client* client) {
    pid_t pid = 0;
    wl_client_get_credentials(client, &pid, NULL, NULL);
    return pid;
}

// Appends at the current terminator, so out must already hold a string. Text that does not fit is
// cut, and once the buffer is full later calls add nothing.
void control_append(char* out, size_t size, const char* format, ...) {
    size_t len = strlen(out);
    // size - len is unsigned and would wrap to a huge limit if len passed size.
    if (len >= size) {
        return;
    }
    va_list args;
    va_start(args, format);
    vsnprintf(out + len, size - len, format, args);
    va_end(args);
}

static void describe_state(struct server* server, char* out, size_t size) {
    char focus[512];
    input_describe_focus(server, focus, sizeof(focus));
    snprintf(out, size, "session=%s locker-pid=%d %s", session_state_name(server->session), session_locker_pid(server),
             focus);
}

static void describe_outputs(struct server* server, char* out, size_t size) {
    out[0] = '\0';
    struct output* output;
    wl_list_for_each(output, &server->outputs, link) {
        struct wlr_box box;
        compat_output_box(server->layout, output->wlr_output, &box);
        // The separator is chosen before the append writes anything, so only the first output goes
        // without a leading space. An entry starts like NAME:1280x720+0+0.
        control_append(out, size, "%s%s:%dx%d+%d+%d:%s", out[0] ? " " : "", output->wlr_output->name, box.width,
                       box.height, box.x, box.y, session_output_shows(server, output));
    }
}

// Splits line in place with strtok, whose NULL calls continue through the same line, so arguments
// must be fetched in order.
static void answer(struct server* server, char* line, char* out, size_t size) {
    char* command = strtok(line, " \t");
    if (command == NULL) {
        snprintf(out, size, "error empty");
    } else if (strcmp(command, "state") == 0) {
        describe_state(server, out, size);
    } else if (strcmp(command, "outputs") == 0) {
        describe_outputs(server, out, size);
    } else if (strcmp(command, "windows") == 0) {
        out[0] = '\0';
        layer_describe(server, out, size);
        view_describe(server, out, size);
    } else if (strcmp(command, "add-output") == 0) {
        char *w = strtok(NULL, " \t"), *h = strtok(NULL, " \t");
        // A missing or non-numeric argument becomes 0 and so gets the usage error.
        int width = w ? atoi(w) : 0, height = h ? atoi(h) : 0;
        if (width <= 0 || height <= 0) {
            snprintf(out, size, "error usage: add-output WIDTH HEIGHT");
            return;
        }
        output_add_headless(server, width, height);
        // The new output is taken to be the list's last entry, so output_add_headless must have
        // appended it before returning.
        struct output* added = wl_container_of(server->outputs.prev, added, link);
        snprintf(out, size, "ok %s", added->wlr_output->name);
    } else if (strcmp(command, "repeat-info") == 0) {
        char *r = strtok(NULL, " \t"), *d = strtok(NULL, " \t");
        // Zero is accepted: in the Wayland protocol a rate of 0 turns key repeat off.
        if (r == NULL || d == NULL || atoi(r) < 0 || atoi(d) < 0) {
            snprintf(out, size, "error usage: repeat-info RATE DELAY");
            return;
        }
        input_set_repeat_info(server, atoi(r), atoi(d));
        snprintf(out, size, "ok");
    } else if (strcmp(command, "hold-locked") == 0) {
        char* how = strtok(NULL, " \t");
        if (how == NULL || (strcmp(how, "on") != 0 && strcmp(how, "off") != 0)) {
            snprintf(out, size, "error usage: hold-locked on|off");
            return;
        }
        session_hold_locked(server, strcmp(how, "on") == 0);
        snprintf(out, size, "ok");
    } else if (strcmp(command, "remove-output") == 0) {
        char* name = strtok(NULL, " \t");
        struct output* output;
        wl_list_for_each(output, &server->outputs, link) {
            if (name && strcmp(output->wlr_output->name, name) == 0) {
                // The loop reads the next link from output, so it must return right after the
                // destroy instead of iterating on.
                wlr_output_destroy(output->wlr_output);
                snprintf(out, size, "ok");
                return;
            }
        }
        snprintf(out, size, "error no output %s", name ? name : "");
    } else {
        snprintf(out, size, "error unknown command %s", command);
    }
}

// Frees cc, so callers must return at once without touching it. The source goes before its
// descriptor is closed.
static void control_client_close(struct control_client* cc) {
    wl_event_source_remove(cc->source);
    close(cc->fd);
    free(cc);
}

static int control_client_readable(int fd, uint32_t mask, void* data) {
    struct control_client* cc = data;
    if (mask & (WL_EVENT_HANGUP | WL_EVENT_ERROR)) {
        control_client_close(cc);
        return 0;
    }
    // One byte is held back for the terminator that strchr relies on, so at most 511 bytes are
    // buffered.
    ssize_t n = read(fd, cc->buffer + cc->used, sizeof(cc->buffer) - 1 - cc->used);
    if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return 0;
        }
        control_client_close(cc);
        return 0;
    }
    cc->used += n;
    cc->buffer[cc->used] = '\0';
    char* newline;
    // One read may bring several commands or part of one. With "state\nout" buffered, used is 9
    // and the newline is at 5, so "state" is answered and rest is 9 - 6 = 3.
    while ((newline = strchr(cc->buffer, '\n')) != NULL) {
        *newline = '\0';
        char out[2048];
        // One byte less than the buffer is offered, leaving room for the newline added next.
        answer(cc->server, cc->buffer, out, sizeof(out) - 1);
        strcat(out, "\n");
        size_t left = strlen(out);
        const char* p = out;
        while (left > 0) {
            ssize_t w = write(fd, p, left);
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                break;
            }
            p += w;
            left -= w;
        }
        size_t rest = cc->used - (newline + 1 - cc->buffer);
        // The regions can overlap, hence memmove; the extra byte carries the terminator along.
        memmove(cc->buffer, newline + 1, rest + 1);
        cc->used = rest;
    }
    // A full buffer would make the next read ask for 0 bytes, and its result of 0 would look like
    // end of file.
    if (cc->used == sizeof(cc->buffer) - 1) {
        control_client_close(cc);  // a line too long to be a command
    }
    return 0;
}

static int control_acceptable(int fd, uint32_t mask, void* data) {
    struct server* server = data;
    int client = accept4(fd, NULL, NULL, SOCK_CLOEXEC);
    if (client < 0) {
        return 0;
    }
    struct control_client* cc = calloc(1, sizeof(*cc));
    cc->server = server;
    cc->fd = client;
    cc->source = wl_event_loop_add_fd(wl_display_get_event_loop(server->display), client, WL_EVENT_READABLE,
                                      control_client_readable, cc);
    return 0;
}

bool control_init(struct server* server, const char* socket_name) {
    const char* dir = getenv("XDG_RUNTIME_DIR");
    struct sockaddr_un addr = {.sun_family = AF_UNIX};
    snprintf(server->control_path, sizeof(server->control_path), "%s/%s.control", dir ? dir : "/tmp", socket_name);
    // Checked before the strcpy, because sun_path is a small fixed array and the terminator must
    // fit too.
    if (strlen(server->control_path) >= sizeof(addr.sun_path)) {
        return false;
    }
    strcpy(addr.sun_path, server->control_path);
    // A socket file left by an earlier run would make bind fail with address in use.
    unlink(server->control_path);
    server->control_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server->control_fd < 0 || bind(server->control_fd, (struct sockaddr*)&addr, sizeof(addr)) != 0 ||
        listen(server->control_fd, 8) != 0) {
        return false;
    }
    server->control_source = wl_event_loop_add_fd(wl_display_get_event_loop(server->display), server->control_fd,
                                                  WL_EVENT_READABLE, control_acceptable, server);
    return true;
}

void control_finish(struct server* server) {
    if (server->control_source) {
        wl_event_source_remove(server->control_source);
    }
    if (server->control_fd >= 0) {
        close(server->control_fd);
        // Closing a bound Unix socket leaves its name in the file system.
        unlink(server->control_path);
    }
}
