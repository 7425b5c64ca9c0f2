// Prints how fast the event log drops a filtered-out call and how many lines
// per second it writes to its file, beside spdlog (basic file sink, the same
// line shape, flushed after every line) and a bare write() loop, the
// physical limit of one system call per line.
#include <fcntl.h>
#include <unistd.h>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "halv_event.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kFilteredCalls = 200'000'000;
constexpr long kLinesPerRun = 200'000;
constexpr int kRepeats = 3;
const int kThreadCounts[] = {1, 2, 4, 8};
const char* const kPayload = "session %d frame %d payload abcdefghijklmnopqrstuvwxyz";

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `body(thread, lines)` on `threads` threads that start together; returns seconds.
template <typename Body>
double run_threads(int threads, long lines_per_thread, Body body) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            ++ready;
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            body(t, lines_per_thread);
        });
    }
    while (ready.load() < threads) std::this_thread::yield();
    const auto start = Clock::now();
    go.store(true, std::memory_order_release);
    for (auto& worker : workers) worker.join();
    return seconds_since(start);
}

template <typename Body>
double best_lines_per_second(int threads, Body body) {
    const long per_thread = kLinesPerRun / threads;
    double best = 0;
    for (int r = 0; r < kRepeats; ++r)
        best = std::max(best, static_cast<double>(per_thread * threads) / run_threads(threads, per_thread, body));
    return best;
}

double halv_filtered_ns() {
    const auto start = Clock::now();
    for (long i = 0; i < kFilteredCalls; ++i)
        mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_CLIENT, 4, 0, kPayload, 1, static_cast<int>(i));
    return seconds_since(start) * 1e9 / kFilteredCalls;
}

double spdlog_filtered_ns(spdlog::logger& logger) {
    const auto start = Clock::now();
    for (long i = 0; i < kFilteredCalls; ++i) logger.debug("session {} frame {} payload abcdefghijklmnopqrstuvwxyz", 1, i);
    return seconds_since(start) * 1e9 / kFilteredCalls;
}

std::shared_ptr<spdlog::logger> make_spdlog(const std::string& path) {
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
    auto logger = std::make_shared<spdlog::logger>("bench", sink);
    // The event log's line: UTC time with milliseconds, level, code, category right-aligned in 15 columns.
    logger->set_pattern("%Y-%m-%dT%H:%M:%S.%eZ> LVL:2 RC:   0          CLIENT :%v", spdlog::pattern_time_type::utc);
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::trace);
    return logger;
}

std::string sample_line() {
    char message[256];
    snprintf(message, sizeof message, kPayload, 3, 12345);
    return std::string("2014-11-19T16:58:48.123Z> LVL:2 RC:   0          CLIENT :") + message + "\n";
}

}  // namespace

int main() {
    char folder_template[] = "/tmp/halv_event_bench_XXXXXX";
    const char* folder = mkdtemp(folder_template);
    if (folder == nullptr) {
        perror("mkdtemp");
        return 1;
    }
    if (halv_event_init_defaults_ext("bench", folder, "", 0, 0, 0, 0, 0, 10, 1) != 0) {
        fprintf(stderr, "event log init failed\n");
        return 1;
    }
    auto spd = make_spdlog(std::string(folder) + "/spdlog.txt");
    const std::string line = sample_line();
    const int bare_fd = open((std::string(folder) + "/bare.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    printf("Event log benchmark: log files in %s, %u hardware threads, line of %zu bytes\n\n", folder,
           std::thread::hardware_concurrency(), line.size());

    printf("Filtered-out call (level 4 with filter mode 2), %ld calls\n", kFilteredCalls);
    printf("  %-12s %8.2f ns/call\n", "halv_event", halv_filtered_ns());
    printf("  %-12s %8.2f ns/call\n\n", "spdlog", spdlog_filtered_ns(*spd));

    printf("Lines per second to a file, flushed after every line (best of %d runs of %ld lines)\n", kRepeats,
           kLinesPerRun);
    printf("  %-8s %14s %14s %14s %10s\n", "threads", "halv_event", "spdlog", "write()", "halv/spd");
    for (int threads : kThreadCounts) {
        const double halv = best_lines_per_second(threads, [](int t, long lines) {
            for (long i = 0; i < lines; ++i)
                mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_CLIENT, 2, 0, kPayload, t, static_cast<int>(i));
        });
        const double spdlog_rate = best_lines_per_second(threads, [&spd](int t, long lines) {
            for (long i = 0; i < lines; ++i) spd->info("session {} frame {} payload abcdefghijklmnopqrstuvwxyz", t, i);
        });
        const double bare = best_lines_per_second(threads, [&](int, long lines) {
            for (long i = 0; i < lines; ++i) {
                if (write(bare_fd, line.data(), line.size()) < 0) return;
            }
        });
        printf("  %-8d %14.0f %14.0f %14.0f %9.2fx\n", threads, halv, spdlog_rate, bare, halv / spdlog_rate);
    }

    close(bare_fd);
    halv_event_close();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
