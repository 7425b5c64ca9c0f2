/* Starts a program on the X display in DISPLAY and prints, when its first
 * window is mapped, the milliseconds since the exec and the program's
 * resident memory then (and again a few seconds later):
 *
 *   first_window [--settle SECONDS] [--timeout SECONDS] [--smaps FILE] -- PROGRAM [ARGS...]
 *
 * prints "ms=<exec to first map> rss_kib=<at the map> rss_settled_kib=<later>"
 * and ends the program. --smaps copies the program's /proc/PID/smaps at the
 * map into FILE (smaps_breakdown.py sums it up by mapping). The display
 * must be empty of other clients' windows (a fresh Xvfb): every window
 * mapped on the root counts. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* The resident memory of a process and its children started so far, KiB. */
static long rss_kib(pid_t pid) {
    char path[64], line[256];
    long kib = -1;
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *status = fopen(path, "r");
    if (status == NULL) return -1;
    while (fgets(line, sizeof line, status) != NULL)
        if (strncmp(line, "VmRSS:", 6) == 0) kib = atol(line + 6);
    fclose(status);
    return kib;
}

static void copy_smaps(pid_t pid, const char *to) {
    char path[64], block[65536];
    snprintf(path, sizeof path, "/proc/%d/smaps", (int)pid);
    const int in = open(path, O_RDONLY);
    const int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ssize_t got;
    while (in >= 0 && out >= 0 && (got = read(in, block, sizeof block)) > 0)
        if (write(out, block, (size_t)got) != got) break;
    if (in >= 0) close(in);
    if (out >= 0) close(out);
}

int main(int argc, char **argv) {
    double settle = 3, timeout = 60;
    const char *smaps = NULL;
    int first = 1;
    while (first < argc && strcmp(argv[first], "--") != 0) {
        if (strcmp(argv[first], "--settle") == 0 && first + 1 < argc) settle = atof(argv[++first]);
        else if (strcmp(argv[first], "--timeout") == 0 && first + 1 < argc) timeout = atof(argv[++first]);
        else if (strcmp(argv[first], "--smaps") == 0 && first + 1 < argc) smaps = argv[++first];
        ++first;
    }
    if (first + 1 >= argc) {
        fprintf(stderr, "usage: first_window [--settle S] [--timeout S] [--smaps FILE] -- PROGRAM [ARGS...]\n");
        return 2;
    }
    xcb_connection_t *x = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(x)) {
        fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t cookie = xcb_change_window_attributes_checked(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_generic_error_t *error = xcb_request_check(x, cookie);
    if (error != NULL) {
        fprintf(stderr, "cannot watch the root window\n");
        return 2;
    }

    const double start = now_ms();
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        /* The program's own output stays out of the figures. */
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
        }
        execvp(argv[first + 1], argv + first + 1);
        _exit(127);
    }
    double mapped = -1;
    struct pollfd watch = {xcb_get_file_descriptor(x), POLLIN, 0};
    while (mapped < 0 && now_ms() - start < timeout * 1000) {
        xcb_generic_event_t *event;
        while ((event = xcb_poll_for_event(x)) != NULL) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && mapped < 0) mapped = now_ms();
            free(event);
        }
        if (mapped >= 0) break;
        if (waitpid(child, NULL, WNOHANG) == child) break;
        poll(&watch, 1, 50);
    }
    const long at_map = mapped >= 0 ? rss_kib(child) : -1;
    if (mapped >= 0 && smaps != NULL) copy_smaps(child, smaps);
    long settled = -1;
    if (mapped >= 0 && settle > 0) {
        usleep((useconds_t)(settle * 1e6));
        settled = rss_kib(child);
    }
    kill(-child, SIGTERM);
    usleep(200000);
    kill(-child, SIGKILL);
    waitpid(child, NULL, 0);
    xcb_disconnect(x);
    if (mapped < 0) {
        fprintf(stderr, "no window was mapped\n");
        return 1;
    }
    printf("ms=%.1f rss_kib=%ld rss_settled_kib=%ld\n", mapped - start, at_map, settled);
    return 0;
}
