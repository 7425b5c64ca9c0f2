/* A C client of the session library: starts the stand-in host program,
 * connects to it, receives states, a topology and buffer refreshes, and
 * disconnects. Usage: vorix_session_c_client <path of vorix_standin_host>.
 * Exits 0 when every step happened. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "vorix_client.h"

/* Drives the library from the main thread while the library's callbacks record what they are told.
   The callbacks update counters and the state list under g_mutex and broadcast g_changed;
   wait_until sleeps on that condition until a check such as connected or pictured holds.
   start_host runs the host as a child with both standard streams on pipes and reads its port from
   the first output line. Callbacks are registered before the connect, and the host's input pipe
   stays open until the session is over, because closing it ends the host. */
enum { WIDTH = 320, HEIGHT = 240 };

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_changed = PTHREAD_COND_INITIALIZER;
static int g_states[16];
static int g_state_count;
static int g_topologies;
static int g_refreshes;
static int g_last_cause = -1;
static uint32_t g_pixels[WIDTH * HEIGHT];

static void on_refresh(int index, int x, int y, int w, int h, void* context) {
    (void)index, (void)x, (void)y, (void)w, (void)h, (void)context;
    pthread_mutex_lock(&g_mutex);
    ++g_refreshes;
    pthread_cond_broadcast(&g_changed);
    pthread_mutex_unlock(&g_mutex);
}

static void on_state(eHALV_VORIX_CLIENT_CONNECT_STATE state, eHALV_DISCONNECT_CAUSE cause, void* context) {
    (void)context;
    pthread_mutex_lock(&g_mutex);
    /* States past the sixteenth are dropped to stay inside the array, while the last cause is
       still updated. */
    if (g_state_count < 16) g_states[g_state_count++] = (int)state;
    g_last_cause = (int)cause;
    pthread_cond_broadcast(&g_changed);
    pthread_mutex_unlock(&g_mutex);
}

static void on_topology(unsigned count, sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays, void* context) {
    (void)context;
    /* Register the buffer from inside the report, as a client does. */
    if (count >= 1 && displays[0].width >= WIDTH && displays[0].height >= HEIGHT)
        Vorix_Display_SetDisplayBufferV2(0, g_pixels, WIDTH, HEIGHT, 0, on_refresh, NULL);
    /* The mutex is taken after the library call, so on_refresh, which needs the same mutex, is not
       held up while the buffer is being registered. */
    pthread_mutex_lock(&g_mutex);
    ++g_topologies;
    pthread_cond_broadcast(&g_changed);
    pthread_mutex_unlock(&g_mutex);
}

/* Reads the list without locking, so the caller must hold g_mutex; the checks that use it run
   inside wait_until, which does. */
static int has_state(int state) {
    for (int i = 0; i < g_state_count; ++i)
        if (g_states[i] == state) return 1;
    return 0;
}

/* Waits until the check holds; a test that hangs here is ended by CTest's
   timeout. */
static int wait_until(int (*check)(void)) {
    /* The check runs with the mutex held and pthread_cond_wait gives it up only while sleeping, so
       a report cannot slip in between a failed check and the sleep. The loop also covers spurious
       wakeups. */
    pthread_mutex_lock(&g_mutex);
    while (!check()) pthread_cond_wait(&g_changed, &g_mutex);
    pthread_mutex_unlock(&g_mutex);
    return 1;
}

static int connected(void) { return has_state(1); }
static int pictured(void) { return g_topologies >= 1 && g_refreshes >= 3; }
static int disconnected(void) { return has_state(1) && has_state(0); }

static pid_t start_host(const char* program, int* to_host, unsigned* port) {
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        /* The child has to drop its copy of the write end of its own input. Otherwise it would not
           see the end of input when the parent closes to_host, and the waitpid in main would hang. */
        close(in_pipe[1]);
        close(out_pipe[0]);
        execl(program, program, (char*)NULL);
        /* Reached only when execl fails. _exit leaves the stdio buffers copied from the parent
           unflushed. */
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    *to_host = in_pipe[1];
    FILE* from_host = fdopen(out_pipe[0], "r");
    char line[128];
    *port = 0;
    /* A line "PORT 40123" gives 40123. With no line, or a different one, the port stays 0, which
       main takes as a failed start. */
    if (from_host && fgets(line, sizeof line, from_host)) sscanf(line, "PORT %u", port);
    /* The rest of the host's output is not needed; keep the pipe open. */
    return pid;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <stand-in host program>\n", argv[0]);
        return 2;
    }
    /* Writing to a pipe or socket whose reader has gone then returns an error instead of killing
       the process. */
    signal(SIGPIPE, SIG_IGN);
    int to_host = -1;
    unsigned port = 0;
    pid_t host = start_host(argv[1], &to_host, &port);
    if (host < 0 || port == 0) {
        fprintf(stderr, "the stand-in host did not start\n");
        return 1;
    }

    /* The connect is answered with this layout, so its size must reach the minimum that
       on_topology asks for before it registers the pixel buffer. */
    sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY local = {0, 0, WIDTH, HEIGHT, 0};
    sHALV_VORIX_CLIENT_DISPLAY_INIT display = {1, &local, 0};
    sHALV_VORIX_CLIENT_INIT_DATA init = {"", NULL, &display};
    int failed = 0;
    /* Each result is folded into one flag with no early return, so the clean-up at the end is
       reached after a failure too. */
    failed |= Vorix_Connection_GetVersion() != 2;
    failed |= Vorix_Initialize(&init) != 0;
    failed |= Vorix_Register_Connection_CallbackV2(on_state, NULL) != 0;
    failed |= Vorix_Register_Topology_Change_Callback(on_topology, NULL) != 0;

    sHALV_VORIX_CLIENT_TARGET target;
    sHALV_VORIX_CLIENT_ALT_TARGETS alternates;
    sHALV_VORIX_CLIENT_GATEWAY_TICKET ticket;
    memset(&target, 0, sizeof target);
    memset(&alternates, 0, sizeof alternates);
    memset(&ticket, 0, sizeof ticket);
    snprintf(target.ip_address, sizeof target.ip_address, "127.0.0.1");
    snprintf(target.port, sizeof target.port, "%u", port);
    snprintf(target.session_id, sizeof target.session_id, "c-client");
    failed |= Vorix_Connect(&target, &alternates, &ticket, false) != 0;

    /* The waits have no time limit, so they are skipped once a call has failed and the awaited
       report may not come. */
    if (!failed && !wait_until(connected)) { fprintf(stderr, "no state 1\n"); failed = 1; }
    if (!failed && !wait_until(pictured)) { fprintf(stderr, "no topology or refreshes\n"); failed = 1; }
    if (!failed) failed |= Vorix_Disconnect() != 0;
    if (!failed && !wait_until(disconnected)) { fprintf(stderr, "no state 0\n"); failed = 1; }
    failed |= Vorix_Exit() != 0;

    close(to_host); /* the host program ends at the end of its input */
    int status = 0;
    waitpid(host, &status, 0);
    /* The counters are read without the mutex here, after Vorix_Exit has put an end to the
       reports. */
    printf("states=%d topologies=%d refreshes=%d last cause=%d\n", g_state_count, g_topologies, g_refreshes,
           g_last_cause);
    return failed ? 1 : 0;
}
