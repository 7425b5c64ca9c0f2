// Message queue throughput and put-to-get latency of the operating-system
// layer with one producer and 1, 2 and 4 consumers, beside a plain ring under
// std::mutex with two std::condition_variables that each wake one waiter.
// Every message carries its put time; consumers record the get time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/common/bench_figures.h"
#include "halv_rtos.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kCapacity = 64;
long kMessages = 400'000;
int kRuns = 5;
const int kConsumerCounts[] = {1, 2, 4};

struct Message {
    int64_t put_ns;  // 0 ends a consumer
    uint64_t payload[3];
};

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The plain ring the layer's queue is compared with.
class PlainRing {
public:
    explicit PlainRing(size_t capacity) : m_slots(capacity) {}
    void put(const Message& message) {
        std::unique_lock<std::mutex> lock(m_mutex);
        not_full_.wait(lock, [&] { return count_ < m_slots.size(); });
        m_slots[(m_read + count_) % m_slots.size()] = message;
        ++count_;
        m_not_empty.notify_one();
    }
    Message get() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_not_empty.wait(lock, [&] { return count_ > 0; });
        const Message message = m_slots[m_read];
        m_read = (m_read + 1) % m_slots.size();
        --count_;
        not_full_.notify_one();
        return message;
    }

private:
    std::mutex m_mutex;
    std::condition_variable not_full_, m_not_empty;
    std::vector<Message> m_slots;
    size_t m_read = 0, count_ = 0;
};

struct Figures {
    double messages_per_second;
    double p99_latency_us;
};

// One run: a producer puts kMessages, then one end marker per consumer.
template <typename Put, typename Get>
Figures run_once(int consumers, Put put, Get get) {
    std::vector<std::vector<int64_t>> latencies(static_cast<size_t>(consumers));
    std::vector<std::thread> threads;
    for (int c = 0; c < consumers; ++c) {
        latencies[static_cast<size_t>(c)].reserve(kMessages);
        threads.emplace_back([&, c] {
            for (;;) {
                const Message message = get();
                if (message.put_ns == 0) return;
                latencies[static_cast<size_t>(c)].push_back(now_ns() - message.put_ns);
            }
        });
    }
    const auto start = Clock::now();
    Message message{};
    for (long i = 0; i < kMessages; ++i) {
        message.payload[0] = static_cast<uint64_t>(i);
        message.put_ns = now_ns();
        put(message);
    }
    for (int c = 0; c < consumers; ++c) put(Message{});
    for (auto& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<int64_t> all;
    for (auto& part : latencies) all.insert(all.end(), part.begin(), part.end());
    const size_t p99 = all.size() * 99 / 100;
    std::nth_element(all.begin(), all.begin() + static_cast<long>(p99), all.end());
    return {kMessages / seconds, all[p99] / 1000.0};
}

template <typename Run>
Figures median_of_runs(Run run) {
    std::vector<Figures> runs;
    for (int i = 0; i < kRuns; ++i) runs.push_back(run());
    auto median = [&](auto field) {
        std::vector<double> values;
        for (const Figures& f : runs) values.push_back(f.*field);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    return {median(&Figures::messages_per_second), median(&Figures::p99_latency_us)};
}

Figures layer_queue(int consumers) {
    return median_of_runs([&] {
        HALV_RTOS_QUEUE queue;
        halv_rtos_queue_create(&queue, "bench", sizeof(Message), kCapacity);
        const Figures figures = run_once(
            consumers, [&](const Message& m) { halv_rtos_queue_put(queue, &m, 0, HALV_RTOS_WAIT_FOREVER); },
            [&] {
                Message m{};
                uint32_t size = 0;
                halv_rtos_queue_get(queue, &m, 0, HALV_RTOS_WAIT_FOREVER, &size);
                return m;
            });
        halv_rtos_queue_delete(queue);
        return figures;
    });
}

Figures plain_ring(int consumers) {
    return median_of_runs([&] {
        PlainRing ring(kCapacity);
        return run_once(consumers, [&](const Message& m) { ring.put(m); }, [&] { return ring.get(); });
    });
}

}  // namespace

int main() {
    // A short run (CI) only shows that the program still works.
    if (bench::short_mode()) {
        kRuns = 1;
        kMessages = 1000;
    }
    printf("queue of %u slots, %ld messages of %zu bytes per run, median of %d runs\n", kCapacity, kMessages,
           sizeof(Message), kRuns);
    printf("%-10s %-26s %14s %14s\n", "consumers", "queue", "messages/s", "p99 latency");
    for (int consumers : kConsumerCounts) {
        const Figures layer = layer_queue(consumers);
        const Figures plain = plain_ring(consumers);
        printf("%-10d %-26s %14.0f %11.1f us\n", consumers, "halv_rtos_queue", layer.messages_per_second,
               layer.p99_latency_us);
        printf("%-10d %-26s %14.0f %11.1f us\n", consumers, "std::mutex ring, notify_one", plain.messages_per_second,
               plain.p99_latency_us);
        printf("%-10d %-26s %14.2f\n", consumers, "throughput ratio plain/layer",
               plain.messages_per_second / layer.messages_per_second);
    }
    return 0;
}
