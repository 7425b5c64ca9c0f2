// Many sessions in one process with the stand-in session library and the
// stand-in host program: each session initialises the library, connects,
// takes a topology and some refreshed frames, disconnects and ends the
// library. Prints the resident memory after the warm-up and every 50
// sessions.
//
// This measures the stand-in session library alone, not the client: no view,
// no sign-in, no session window. session_soak.py runs whole sessions through
// the built client and is the figure for the client.
//
//   session_soak <stand-in host program> [sessions] [--short]     (default 400)

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/common/bench_figures.h"
#include "vorix_client.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
int g_warm_up = 50;

std::mutex g_mutex;
std::condition_variable g_changed;
int g_connected = 0;
int g_disconnected = 0;
int g_refreshes = 0;
uint32_t g_pixels[kWidth * kHeight];

void on_refresh(int, int, int, int, int, void*)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_refreshes;
    g_changed.notify_all();
}

void on_state(eHALV_VORIX_CLIENT_CONNECT_STATE state, eHALV_DISCONNECT_CAUSE, void*)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (state == 1)
        ++g_connected;
    else if (state == 0)
        ++g_disconnected;
    g_changed.notify_all();
}

void on_topology(unsigned count, sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays, void*)
{
    if (count >= 1 && displays[0].width >= kWidth && displays[0].height >= kHeight)
        Vorix_Display_SetDisplayBufferV2(0, g_pixels, kWidth, kHeight, 0, on_refresh, nullptr);
}

template <typename Check>
bool wait_until(Check check)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_changed.wait_for(lock, std::chrono::seconds(30), check);  // a safety limit only
}

// Starts the host program; its first line names its port, the rest of its
// output is read and dropped so that it never blocks on a full pipe.
pid_t start_host(const char* program, int& to_host, unsigned& port)
{
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        close(in_pipe[1]);
        close(out_pipe[0]);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    to_host = in_pipe[1];
    FILE* from_host = fdopen(out_pipe[0], "r");
    char line[256];
    port = 0;
    if (from_host && std::fgets(line, sizeof line, from_host))
        std::sscanf(line, "PORT %u", &port);
    std::thread([from_host] {
        char drop[4096];
        while (std::fgets(drop, sizeof drop, from_host)) {
        }
    }).detach();
    return pid;
}

bool one_session(unsigned port, int number)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_connected = g_disconnected = g_refreshes = 0;
    }
    sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY local = {0, 0, kWidth, kHeight, 0};
    sHALV_VORIX_CLIENT_DISPLAY_INIT display = {1, &local, 0};
    sHALV_VORIX_CLIENT_INIT_DATA init = {"", nullptr, &display};
    if (Vorix_Initialize(&init) != 0 || Vorix_Register_Connection_CallbackV2(on_state, nullptr) != 0 ||
        Vorix_Register_Topology_Change_Callback(on_topology, nullptr) != 0)
        return false;
    sHALV_VORIX_CLIENT_TARGET target{};
    sHALV_VORIX_CLIENT_ALT_TARGETS alternates{};
    sHALV_VORIX_CLIENT_GATEWAY_TICKET ticket{};
    std::snprintf(target.ip_address, sizeof target.ip_address, "127.0.0.1");
    std::snprintf(target.port, sizeof target.port, "%u", port);
    std::snprintf(target.session_id, sizeof target.session_id, "soak-%d", number);
    std::snprintf(target.connect_tag, sizeof target.connect_tag, "SOAK-TAG-%d", number);
    bool ok = Vorix_Connect(&target, &alternates, &ticket, true) == 0 && wait_until([] { return g_connected > 0; }) &&
              wait_until([] { return g_refreshes >= 3; }) && Vorix_Disconnect() == 0 &&
              wait_until([] { return g_disconnected > 0; });
    Vorix_Display_ClearDisplayBuffer(0);
    ok = Vorix_Exit() == 0 && ok;
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool brief = bench::short_mode(argc, argv);
    std::vector<char*> kept = bench::without_short_flag(argc, argv);
    argc = static_cast<int>(kept.size()) - 1;
    argv = kept.data();
    if (brief)
        g_warm_up = 1;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <stand-in host program> [sessions]\n", argv[0]);
        return 2;
    }
    const int sessions = brief ? 2 : argc > 2 ? std::max(g_warm_up + 1, std::atoi(argv[2])) : 400;
    signal(SIGPIPE, SIG_IGN);
    int to_host = -1;
    unsigned port = 0;
    const pid_t host = start_host(argv[1], to_host, port);
    if (host < 0 || port == 0) {
        std::fprintf(stderr, "the stand-in host did not start\n");
        return 1;
    }
    std::printf("session soak: %d sessions with the stand-in library and host (the library alone, not the "
                "client: see session_soak.py)\n",
                sessions);
    bench::print_machine_load();
    long after_warm_up = 0;
    long highest = 0;
    for (int i = 1; i <= sessions; ++i) {
        if (!one_session(port, i)) {
            std::fprintf(stderr, "session %d failed\n", i);
            return 1;
        }
        const long rss = bench::resident_kib();
        if (i == g_warm_up)
            after_warm_up = rss;
        if (i > g_warm_up && rss > highest)
            highest = rss;
        if (i % 50 == 0)
            std::printf("  after %4d sessions: %6ld KiB resident\n", i, rss);
    }
    const long growth = highest - after_warm_up;
    std::printf("  growth after the warm-up (%d sessions): %ld KiB (target: under 1024 KiB) %s\n", g_warm_up, growth,
                growth < 1024 ? "met" : "NOT met");
    close(to_host);
    waitpid(host, nullptr, 0);
    return 0;
}
