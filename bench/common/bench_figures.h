#pragma once

// Figures every benchmark prints the same way, and the one way they run
// their contenders: warm-up rounds first, then rounds in which every
// contender runs once in turn, so that a change in the machine's load falls
// on all of them alike. Figures are medians with their spread, never the best.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace bench
{
// The value at fraction p (0..1) of the sorted values, nearest rank.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
    return values[index];
}

// Median and the interquartile range of a set of runs.
struct Spread {
    double median = 0;
    double low = 0;   // 25th percentile
    double high = 0;  // 75th percentile
};

inline Spread spread_of(const std::vector<double>& values)
{
    return {percentile(values, 0.5), percentile(values, 0.25), percentile(values, 0.75)};
}

// "12.34 [12.01..12.80]": the median and the interquartile range.
inline std::string describe(const Spread& s, const char* format = "%.3f")
{
    char median[32], low[32], high[32];
    std::snprintf(median, sizeof median, format, s.median);
    std::snprintf(low, sizeof low, format, s.low);
    std::snprintf(high, sizeof high, format, s.high);
    return std::string(median) + " [" + low + ".." + high + "]";
}

// The median of the run-by-run ratios a/b of two contenders that ran in the
// same rounds: steadier than the ratio of their medians on a loaded machine.
inline Spread ratio_spread(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (b[i] != 0)
            ratios.push_back(a[i] / b[i]);
    return spread_of(ratios);
}

// True when the benchmark should run once, briefly, to show it still works
// (CI): "--short" among the arguments or HALV_BENCH_SHORT set.
inline bool short_mode(int argc = 0, char** argv = nullptr)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--short") == 0)
            return true;
    const char* value = std::getenv("HALV_BENCH_SHORT");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

// The arguments without "--short", so positional arguments keep their places.
inline std::vector<char*> without_short_flag(int argc, char** argv)
{
    std::vector<char*> kept;
    for (int i = 0; i < argc; ++i)
        if (std::strcmp(argv[i], "--short") != 0)
            kept.push_back(argv[i]);
    kept.push_back(nullptr);
    return kept;
}

// One contender: its name and one run, which returns its figure (a time, a
// rate) or a negative value when the run failed.
struct Contender {
    std::string name;
    std::function<double()> run;
};

// Runs `warmup` rounds unrecorded, then `runs` rounds of every contender in
// turn; the contender that goes first rotates each round. Returns each
// contender's figures in round order (empty when one of its runs failed).
inline std::vector<std::vector<double>> interleave(const std::vector<Contender>& contenders, int warmup, int runs)
{
    const size_t n = contenders.size();
    std::vector<std::vector<double>> figures(n);
    std::vector<bool> failed(n, false);
    for (int round = -warmup; round < runs; ++round) {
        for (size_t k = 0; k < n; ++k) {
            const size_t i = (k + static_cast<size_t>(round + warmup)) % n;
            if (failed[i])
                continue;
            const double figure = contenders[i].run();
            if (figure < 0) {
                std::fprintf(stderr, "a run failed: %s\n", contenders[i].name.c_str());
                failed[i] = true;
                figures[i].clear();
                continue;
            }
            if (round >= 0)
                figures[i].push_back(figure);
        }
    }
    return figures;
}

// The machine's load average over the last minute, as the kernel reports it.
inline double load_average()
{
    std::ifstream file("/proc/loadavg");
    double one_minute = -1;
    file >> one_minute;
    return one_minute;
}

// One line to head every benchmark's output with: how busy the machine was.
inline void print_machine_load(const char* when = "at start")
{
    std::printf("machine: %u hardware threads, load average %.2f %s\n", std::thread::hardware_concurrency(),
                load_average(), when);
}

// A figure of this process's status in KiB ("VmRSS:", "VmHWM:"), or -1 when
// the system does not say.
inline long status_kib(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// This process's resident memory in KiB, or -1 when the system does not say.
inline long resident_kib()
{
    return status_kib("VmRSS:");
}

// The kernel's peak resident size ("VmHWM:") starts again from the current one.
inline void reset_peak_resident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The path of this program, to start it again as a run of its own.
inline std::string own_program(const char* fallback)
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return fallback;
    path[length] = '\0';
    return path;
}
}  // namespace bench
