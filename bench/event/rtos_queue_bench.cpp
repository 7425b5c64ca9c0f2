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

// Once 64 messages are waiting, the producer blocks until a consumer takes one.
constexpr uint32_t kCapacity = 64;
// This and kRuns are not constants because main lowers them for a short run, before any thread
// starts.
long kMessages = 400'000;
int kRuns = 5;
const int kConsumerCounts[] = {1, 2, 4};

// The layer's queue receives this as an address and a size, so it must stay trivially copyable.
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
    // The capacity must be above zero, since the positions are taken modulo the slot count.
    explicit PlainRing(size_t capacity) : m_slots(capacity) {}
    void put(const Message& message) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is checked again after each wake-up, so a spurious one, or a slot already
        // taken by another thread, only leads to more waiting.
        not_full_.wait(lock, [&] { return count_ < m_slots.size(); });
        // The write position follows from the read position and the count: with 64 slots, reading
        // at 62 with 3 waiting, the next message goes to slot 65 % 64 = 1.
        m_slots[(m_read + count_) % m_slots.size()] = message;
        ++count_;
        // One new message can serve one consumer, so waking more would be wasted. Separate
        // conditions for full and empty keep the wake-up from going to the wrong side.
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
    // Guards the slots, m_read and count_; count_ stays between 0 and the number of slots.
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
    // Each consumer appends to its own vector, so recording a latency needs no lock.
    std::vector<std::vector<int64_t>> latencies(static_cast<size_t>(consumers));
    std::vector<std::thread> threads;
    for (int c = 0; c < consumers; ++c) {
        // One consumer may end up with all the messages, so each vector gets room for all of them
        // and never reallocates during the run.
        latencies[static_cast<size_t>(c)].reserve(kMessages);
        threads.emplace_back([&, c] {
            for (;;) {
                const Message message = get();
                // A consumer leaves after a single marker, so there must be exactly as many
                // markers as consumers, or the joins below would wait forever.
                if (message.put_ns == 0) return;
                latencies[static_cast<size_t>(c)].push_back(now_ns() - message.put_ns);
            }
        });
    }
    const auto start = Clock::now();
    Message message{};
    for (long i = 0; i < kMessages; ++i) {
        message.payload[0] = static_cast<uint64_t>(i);
        // Stamped before the put, so the latency includes the time the producer is blocked on a
        // full queue.
        message.put_ns = now_ns();
        put(message);
    }
    for (int c = 0; c < consumers; ++c) put(Message{});
    for (auto& thread : threads) thread.join();
    // Taken after the joins, so the rate covers emptying the queue as well as filling it.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<int64_t> all;
    for (auto& part : latencies) all.insert(all.end(), part.begin(), part.end());
    // For 400,000 samples this is index 396,000. nth_element puts the right value there without
    // sorting the rest; at least one sample is needed.
    const size_t p99 = all.size() * 99 / 100;
    std::nth_element(all.begin(), all.begin() + static_cast<long>(p99), all.end());
    return {kMessages / seconds, all[p99] / 1000.0};
}

Figures layer_queue(int consumers) {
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
    // run_once has joined every consumer by now, so no thread still uses the queue.
    halv_rtos_queue_delete(queue);
    return figures;
}

Figures plain_ring(int consumers) {
    PlainRing ring(kCapacity);
    return run_once(consumers, [&](const Message& m) { ring.put(m); }, [&] { return ring.get(); });
}

// Each contender's figures, one per round.
struct Rounds {
    // Entry i of both contenders comes from the same round, which lets the ratio be taken round by
    // round.
    std::vector<double> rate;
    std::vector<double> p99;
    void add(const Figures& f) {
        rate.push_back(f.messages_per_second);
        p99.push_back(f.p99_latency_us);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // A short run (CI) only shows that the program still works.
    const bool brief = bench::short_mode(argc, argv);
    const int warmup = brief ? 0 : 1;
    if (brief) {
        kRuns = 1;
        kMessages = 1000;
    }
    bench::print_machine_load();
    printf("queue of %u slots, %ld messages of %zu bytes per run; %d warm-up and %d runs, the two queues taking "
           "turns run by run; medians [25%%..75%%]\n",
           kCapacity, kMessages, sizeof(Message), warmup, kRuns);
    printf("%-10s %-28s %28s %28s\n", "consumers", "queue", "messages/s", "p99 latency (us)");
    for (int consumers : kConsumerCounts) {
        Rounds layer, plain;
        for (int round = -warmup; round < kRuns; ++round) {
            // The order flips each round, so neither queue gains from running first. With one
            // warm-up, round -1 starts with the layer, round 0 with the plain ring and round 1
            // with the layer again.
            const bool layer_first = (round + warmup) % 2 == 0;
            const Figures first = layer_first ? layer_queue(consumers) : plain_ring(consumers);
            const Figures second = layer_first ? plain_ring(consumers) : layer_queue(consumers);
            if (round < 0)
                continue;
            (layer_first ? layer : plain).add(first);
            (layer_first ? plain : layer).add(second);
        }
        printf("%-10d %-28s %28s %28s\n", consumers, "halv_rtos_queue",
               bench::describe(bench::spread_of(layer.rate), "%.0f").c_str(),
               bench::describe(bench::spread_of(layer.p99), "%.1f").c_str());
        printf("%-10d %-28s %28s %28s\n", consumers, "std::mutex ring, notify_one",
               bench::describe(bench::spread_of(plain.rate), "%.0f").c_str(),
               bench::describe(bench::spread_of(plain.p99), "%.1f").c_str());
        // Above 1 means that the plain ring moved more messages per second.
        printf("%-10d %-28s %28s\n", consumers, "throughput ratio plain/layer",
               bench::describe(bench::ratio_spread(plain.rate, layer.rate), "%.2f").c_str());
    }
    bench::print_machine_load("at end");
    return 0;
}
