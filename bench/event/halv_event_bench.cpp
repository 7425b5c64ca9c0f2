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
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_figures.h"
#include "halv_event.h"

namespace {

using Clock = std::chrono::steady_clock;

// At 2 ns a call, this many calls take 0.4 s, so the two clock reads around the loop add nothing
// that shows in the result.
constexpr long kFilteredCalls = 200'000'000;
constexpr long kLinesPerRun = 100'000;
// Each count divides both line totals evenly: 100,000 lines over 8 threads are 12,500 each, and
// the short run's 1,000 are 125 each. Every row therefore writes the same number of lines.
const int kThreadCounts[] = {1, 2, 4, 8};
// A printf format that takes two ints. The spdlog calls spell out the same text with {} in place
// of %d, so a change here has to be repeated in spdlog_filtered_ns and in main's spdlog_lines, or
// the contenders write lines of different length.
const char* const kPayload = "session %d frame %d payload abcdefghijklmnopqrstuvwxyz";

// The short mode in main assigns all four fields by position, so their order matters.
struct Settings {
    long filtered_calls = kFilteredCalls;
    long lines_per_run = kLinesPerRun;
    int warmup = 2;
    int runs = 15;
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `body(thread, lines)` on `threads` threads that start together; returns seconds.
template <typename Body>
double run_threads(int threads, long lines_per_thread, Body body) {
    // The two atomics form a starting gate: workers count themselves in and then spin on `go`, so
    // the time to create threads stays out of the figure.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The index is captured by value because the loop variable moves on while the worker runs.
        // The rest is captured by reference and stays alive because the workers are joined before
        // the function returns.
        workers.emplace_back([&, t] {
            ++ready;
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            body(t, lines_per_thread);
        });
    }
    while (ready.load() < threads) std::this_thread::yield();
    // Read before the gate opens, so no line is written ahead of the clock. The end is read after
    // the last join, so the slowest thread sets the time.
    const auto start = Clock::now();
    go.store(true, std::memory_order_release);
    for (auto& worker : workers) worker.join();
    return seconds_since(start);
}

double thread_cpu_seconds() {
    // This clock counts the calling thread alone. Work that a body handed to another thread would
    // be missing from the figure.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One run of `body` on this thread as lines per second of its CPU time (user
// and system): on a loaded machine the wall clock also counts the waits for a
// core, which fall on the contenders unevenly.
template <typename Body>
std::function<double()> lines_per_cpu_second(long lines_per_run, Body body) {
    // The copies let the returned function outlive this call. What `body` itself captured by
    // reference must still be alive when the function runs.
    return [=] {
        const double start = thread_cpu_seconds();
        body(0, lines_per_run);
        return static_cast<double>(lines_per_run) / (thread_cpu_seconds() - start);
    };
}

// One run of `body` as lines per second.
template <typename Body>
std::function<double()> lines_per_second(int threads, long lines_per_run, Body body) {
    return [=] {
        // The division drops a remainder, so the rate counts the lines really asked for: 1,003
        // lines on 4 threads would be 250 each and count as 1,000.
        const long per_thread = lines_per_run / threads;
        return static_cast<double>(per_thread * threads) / run_threads(threads, per_thread, body);
    };
}

double halv_filtered_ns(long calls) {
    const auto start = Clock::now();
    for (long i = 0; i < calls; ++i)
        mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_CLIENT, 4, 0, kPayload, 1, static_cast<int>(i));
    return seconds_since(start) * 1e9 / calls;
}

// Debug lies below the info level set in make_spdlog, so the call returns before it formats
// anything.
double spdlog_filtered_ns(spdlog::logger& logger, long calls) {
    const auto start = Clock::now();
    for (long i = 0; i < calls; ++i) logger.debug("session {} frame {} payload abcdefghijklmnopqrstuvwxyz", 1, i);
    return seconds_since(start) * 1e9 / calls;
}

std::shared_ptr<spdlog::logger> make_spdlog(const std::string& path) {
    // The _mt sink takes a lock for each line, which it needs because up to 8 threads share this
    // logger. The `true` empties an existing file.
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
    auto logger = std::make_shared<spdlog::logger>("bench", sink);
    // The event log's line: UTC time with milliseconds, level, code, category right-aligned in 15 columns.
    logger->set_pattern("%Y-%m-%dT%H:%M:%S.%eZ> LVL:2 RC:   0          CLIENT :%v", spdlog::pattern_time_type::utc);
    logger->set_level(spdlog::level::info);
    // Trace is the lowest level, so every line that passes the filter is flushed.
    logger->flush_on(spdlog::level::trace);
    return logger;
}

// Built once with a fixed time and fixed numbers. The bare loop repeats this string, so its rate
// contains no formatting and no clock reads.
std::string sample_line() {
    char message[256];
    snprintf(message, sizeof message, kPayload, 3, 12345);
    return std::string("2014-11-19T16:58:48.123Z> LVL:2 RC:   0          CLIENT :") + message + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (bench::short_mode(argc, argv)) settings = {1000, 1000, 0, 1};
    const char* tmp = getenv("TMPDIR");
    // mkdtemp replaces the X characters in place and returns a pointer into this string, so the
    // string must stay alive and unchanged until the folder is removed at the end.
    std::string folder_template = std::string(tmp && *tmp ? tmp : "/tmp") + "/halv_event_bench_XXXXXX";
    const char* folder = mkdtemp(&folder_template[0]);
    if (folder == nullptr) {
        perror("mkdtemp");
        return 1;
    }
    // The library makes its default log folder even when another is asked
    // for; the bench keeps that inside its own folder, out of the user's.
    setenv("XDG_STATE_HOME", folder, 1);
    if (halv_event_init_defaults_ext("bench", folder, "", 0, 0, 0, 0, 0, 10, 1) != 0) {
        fprintf(stderr, "event log init failed\n");
        return 1;
    }
    auto spd = make_spdlog(std::string(folder) + "/spdlog.txt");
    const std::string line = sample_line();
    // The bare loop writes to the same folder, so to the same file system.
    const int bare_fd = open((std::string(folder) + "/bare.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    printf("Event log benchmark: log files in %s, line of %zu bytes\n", folder, line.size());
    bench::print_machine_load();
    printf("\n");

    printf("Filtered-out call (level 4 with filter mode 2), %ld calls, median [quartiles] of interleaved runs\n",
           settings.filtered_calls);
    // Results come back in the order of the list, so filtered[0] is halv_event. The runs are
    // capped because each one makes so many calls: the default 15 becomes 5 with one warm-up,
    // while short mode keeps its single run and no warm-up.
    const auto filtered = bench::interleave(
        {{"halv_event", [&] { return halv_filtered_ns(settings.filtered_calls); }},
         {"spdlog", [&] { return spdlog_filtered_ns(*spd, settings.filtered_calls); }}},
        settings.warmup > 0 ? 1 : 0, settings.runs < 5 ? settings.runs : 5);
    printf("  %-12s %s ns/call\n", "halv_event", bench::describe(bench::spread_of(filtered[0]), "%.2f").c_str());
    printf("  %-12s %s ns/call\n\n", "spdlog", bench::describe(bench::spread_of(filtered[1]), "%.2f").c_str());

    printf("Lines per second to a file, flushed after every line: median [quartiles] of %d interleaved runs of "
           "%ld lines after %d warm-up rounds;\nratios are the medians of the run-by-run ratios\n",
           settings.runs, settings.lines_per_run, settings.warmup);
    printf("  %-8s %30s %30s %30s %16s %16s\n", "threads", "halv_event", "spdlog", "bare write()", "halv/write()",
           "halv/spdlog");
    // The thread number fills the session field and the loop counter the frame field. Level 2
    // replaces the filtered loop's level 4, so these calls reach the file.
    const auto halv_lines = [](int t, long lines) {
        for (long i = 0; i < lines; ++i)
            mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_CLIENT, 2, 0, kPayload, t, static_cast<int>(i));
    };
    const auto spdlog_lines = [&spd](int t, long lines) {
        for (long i = 0; i < lines; ++i) spd->info("session {} frame {} payload abcdefghijklmnopqrstuvwxyz", t, i);
    };
    // All threads write through one descriptor and share its file offset. The thread number is
    // ignored because every line is the same.
    const auto bare_lines = [&](int, long lines) {
        for (long i = 0; i < lines; ++i) {
            if (write(bare_fd, line.data(), line.size()) < 0) return;
        }
    };
    // The indexes rely on the order of the interleave lists below: 0 is halv_event, 1 is spdlog
    // and 2 is the bare loop.
    const auto print_row = [](const char* label, const std::vector<std::vector<double>>& rates) {
        printf("  %-8s %30s %30s %30s %16s %16s\n", label, bench::describe(bench::spread_of(rates[0]), "%.0f").c_str(),
               bench::describe(bench::spread_of(rates[1]), "%.0f").c_str(),
               bench::describe(bench::spread_of(rates[2]), "%.0f").c_str(),
               bench::describe(bench::ratio_spread(rates[0], rates[2]), "%.2f").c_str(),
               bench::describe(bench::ratio_spread(rates[0], rates[1]), "%.2f").c_str());
    };
    for (int threads : kThreadCounts) {
        const auto rates = bench::interleave({{"halv_event", lines_per_second(threads, settings.lines_per_run, halv_lines)},
                                              {"spdlog", lines_per_second(threads, settings.lines_per_run, spdlog_lines)},
                                              {"bare write()", lines_per_second(threads, settings.lines_per_run, bare_lines)}},
                                             settings.warmup, settings.runs);
        if (rates[0].empty() || rates[1].empty() || rates[2].empty()) return 1;
        print_row(std::to_string(threads).c_str(), rates);
    }
    // These bodies run on the main thread itself, which is why this table has one row and no
    // thread counts.
    const auto cpu_rates = bench::interleave({{"halv_event", lines_per_cpu_second(settings.lines_per_run, halv_lines)},
                                              {"spdlog", lines_per_cpu_second(settings.lines_per_run, spdlog_lines)},
                                              {"bare write()", lines_per_cpu_second(settings.lines_per_run, bare_lines)}},
                                             settings.warmup, settings.runs);
    if (cpu_rates[0].empty() || cpu_rates[1].empty() || cpu_rates[2].empty()) return 1;
    printf("Lines per second of the writing thread's CPU time (user and system), one thread:\n");
    print_row("1", cpu_rates);
    bench::print_machine_load("at the end");

    close(bare_fd);
    halv_event_close();
    std::error_code ignored;
    // The log is closed before its folder goes. The error_code overload keeps a failed removal
    // from throwing, so it does not change the exit status.
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
