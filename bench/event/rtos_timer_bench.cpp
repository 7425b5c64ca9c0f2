// Lateness of 100 periodic 10 ms timers of the operating-system layer over
// 5 seconds, beside one thread that serves the same 100 schedules itself with
// clock_nanosleep(TIMER_ABSTIME). Lateness is the time from a due expiry to
// its expiry function, on the monotonic clock.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "bench/common/bench_figures.h"
#include "halv_rtos.h"

namespace {

constexpr int kTimers = 100;
constexpr uint32_t kPeriodMs = 10;
constexpr int64_t kPeriodNs = kPeriodMs * 1000000LL;
int64_t kRunNs = 5'000'000'000LL;
int kRuns = 3;

int64_t monotonic_ns() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

struct Lateness {
    double p50_us, p99_us, max_us;
    size_t samples;
};

Lateness summarise(std::vector<int64_t> samples) {
    // A short run on a busy machine may end before any timer expired.
    if (samples.empty()) return {0, 0, 0, 0};
    std::sort(samples.begin(), samples.end());
    auto at = [&](size_t permille) { return samples[samples.size() * permille / 1000] / 1000.0; };
    return {at(500), at(990), samples.back() / 1000.0, samples.size()};
}

// Each timer knows when it is due next; the expiry function measures how
// late it runs and moves the due time on by one period.
struct TimerProbe {
    int64_t due_ns;
    int64_t end_ns;
    std::vector<int64_t>* samples;
    std::mutex* samples_mutex;
};

void on_expiry(void* arg) {
    auto* probe = static_cast<TimerProbe*>(arg);
    const int64_t now = monotonic_ns();
    if (now < probe->end_ns) {
        std::lock_guard<std::mutex> lock(*probe->samples_mutex);
        probe->samples->push_back(now - probe->due_ns);
    }
    // The next expiry is a period after the due time as long as the timer
    // is less than a period late (the re-arm rule makes the lateness up).
    const int64_t lateness = now - probe->due_ns;
    probe->due_ns = lateness < kPeriodNs - 8000000 ? probe->due_ns + kPeriodNs : now + 8000000;
}

Lateness layer_timers() {
    std::vector<int64_t> samples;
    samples.reserve(kTimers * 600);
    std::mutex samples_mutex;
    std::vector<TimerProbe> probes(kTimers);
    std::vector<HALV_RTOS_TIMER> timers(kTimers);
    const int64_t start = monotonic_ns();
    for (int i = 0; i < kTimers; ++i) {
        sHALV_RTOS_TIMER_PARAMS params{};
        params.name = "bench";
        params.expiry = on_expiry;
        params.arg = &probes[static_cast<size_t>(i)];
        params.initial_delay_ms = kPeriodMs;
        params.period_ms = kPeriodMs;
        params.auto_activate = 0;
        probes[static_cast<size_t>(i)] = {0, start + kRunNs, &samples, &samples_mutex};
        halv_rtos_timer_create(&timers[static_cast<size_t>(i)], &params);
    }
    for (int i = 0; i < kTimers; ++i) {
        probes[static_cast<size_t>(i)].due_ns = monotonic_ns() + kPeriodNs;
        halv_rtos_timer_activate(timers[static_cast<size_t>(i)]);
    }
    struct timespec wait {};
    const int64_t until = start + kRunNs + 50000000;
    wait.tv_sec = until / 1000000000;
    wait.tv_nsec = until % 1000000000;
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wait, nullptr);
    for (HALV_RTOS_TIMER timer : timers) halv_rtos_timer_delete(timer);
    return summarise(samples);
}

// The reference: one thread sleeps to each earliest due time itself.
Lateness sleeping_thread() {
    std::vector<int64_t> samples;
    samples.reserve(kTimers * 600);
    const int64_t start = monotonic_ns();
    std::vector<int64_t> due(kTimers);
    for (int i = 0; i < kTimers; ++i) due[static_cast<size_t>(i)] = monotonic_ns() + kPeriodNs;
    for (;;) {
        const int64_t next = *std::min_element(due.begin(), due.end());
        if (next >= start + kRunNs) break;
        struct timespec wait {};
        wait.tv_sec = next / 1000000000;
        wait.tv_nsec = next % 1000000000;
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wait, nullptr);
        const int64_t now = monotonic_ns();
        for (int64_t& at : due) {
            if (at > now) continue;
            samples.push_back(now - at);
            at += kPeriodNs;
        }
    }
    return summarise(samples);
}

// Each contender's figures, one per round.
struct Rounds {
    std::vector<double> p50, p99, max;
    size_t samples = 0;
    void add(const Lateness& l) {
        p50.push_back(l.p50_us);
        p99.push_back(l.p99_us);
        max.push_back(l.max_us);
        samples = l.samples;
    }
};

void print(const char* name, const Rounds& rounds) {
    printf("%-30s %20s %20s %20s %9zu\n", name, bench::describe(bench::spread_of(rounds.p50), "%.1f").c_str(),
           bench::describe(bench::spread_of(rounds.p99), "%.1f").c_str(),
           bench::describe(bench::spread_of(rounds.max), "%.1f").c_str(), rounds.samples);
}

}  // namespace

int main(int argc, char** argv) {
    // A short run (CI) only shows that the program still works.
    const bool brief = bench::short_mode(argc, argv);
    if (brief) {
        kRuns = 1;
        kRunNs = 100'000'000LL;
    }
    bench::print_machine_load();
    printf("%d periodic timers of %u ms for %.1f s, lateness in microseconds; %d runs, the two taking turns run by "
           "run; medians [25%%..75%%]\n",
           kTimers, kPeriodMs, static_cast<double>(kRunNs) / 1e9, kRuns);
    printf("%-30s %20s %20s %20s %9s\n", "", "p50", "p99", "max", "expiries");
    Rounds layer, sleeping;
    for (int round = 0; round < kRuns; ++round) {
        if (round % 2 == 0) {
            layer.add(layer_timers());
            sleeping.add(sleeping_thread());
        } else {
            sleeping.add(sleeping_thread());
            layer.add(layer_timers());
        }
    }
    print("halv_rtos timers", layer);
    print("one thread, clock_nanosleep", sleeping);
    bench::print_machine_load("at end");
    return 0;
}
