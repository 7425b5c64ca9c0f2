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

template <typename Run>
Lateness median_of_runs(Run run) {
    std::vector<Lateness> runs;
    for (int i = 0; i < kRuns; ++i) runs.push_back(run());
    auto median = [&](double Lateness::*field) {
        std::vector<double> values;
        for (const Lateness& l : runs) values.push_back(l.*field);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    return {median(&Lateness::p50_us), median(&Lateness::p99_us), median(&Lateness::max_us), runs[0].samples};
}

void print(const char* name, const Lateness& lateness) {
    printf("%-34s %10.1f %10.1f %10.1f %10zu\n", name, lateness.p50_us, lateness.p99_us, lateness.max_us,
           lateness.samples);
}

}  // namespace

int main() {
    // A short run (CI) only shows that the program still works.
    if (bench::short_mode()) {
        kRuns = 1;
        kRunNs = 100'000'000LL;
    }
    printf("%d periodic timers of %u ms for %lld s, lateness in microseconds, median of %d runs\n", kTimers,
           kPeriodMs, static_cast<long long>(kRunNs / 1000000000), kRuns);
    printf("%-34s %10s %10s %10s %10s\n", "", "p50", "p99", "max", "expiries");
    print("halv_rtos timers", median_of_runs(layer_timers));
    print("one thread, clock_nanosleep", median_of_runs(sleeping_thread));
    return 0;
}
