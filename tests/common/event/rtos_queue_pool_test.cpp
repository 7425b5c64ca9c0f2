// Message queues and pools of the operating-system layer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "event_test_support.h"
#include "halv_event.h"
#include "halv_rtos.h"
#include "rtos_test_support.h"

using namespace halv_event_test;

namespace {

struct Message {
    uint32_t producer;
    uint32_t sequence;
};

TEST(RtosQueue, CapacityTwoAndFrontPut) {
    HALV_RTOS_QUEUE queue;
    // The queue is told the message size once, here; puts and gets then pass only a pointer, so
    // every buffer must hold a whole Message.
    ASSERT_EQ(0, halv_rtos_queue_create(&queue, "two", sizeof(Message), 2));
    const Message first{1, 1}, second{1, 2}, third{1, 3}, urgent{9, 9};
    Message out{};
    uint32_t size = 0, count = 0;
    EXPECT_EQ(0, halv_rtos_queue_put(queue, &first, 0, HALV_RTOS_NO_WAIT));
    EXPECT_EQ(0, halv_rtos_queue_put(queue, &second, 0, HALV_RTOS_NO_WAIT));
    EXPECT_EQ(HALV_ERR_TIMEOUT, halv_rtos_queue_put(queue, &third, 0, HALV_RTOS_NO_WAIT));
    // A put at the front obeys the capacity too: it may overtake waiting messages but does not
    // push one out, even after 20 ms.
    EXPECT_EQ(HALV_ERR_TIMEOUT, halv_rtos_queue_front_put(queue, &urgent, 0, 20));
    EXPECT_EQ(0, halv_rtos_queue_num_msgs(queue, &count));
    EXPECT_EQ(2u, count);

    // Frees one slot by taking sequence 1. The urgent message then goes ahead of sequence 2, so
    // the next gets return 9 and 2.
    EXPECT_EQ(0, halv_rtos_queue_get(queue, &out, 0, HALV_RTOS_NO_WAIT, &size));
    EXPECT_EQ(1u, out.sequence);
    EXPECT_EQ(sizeof(Message), size);
    EXPECT_EQ(0, halv_rtos_queue_front_put(queue, &urgent, 0, HALV_RTOS_NO_WAIT));
    EXPECT_EQ(0, halv_rtos_queue_get(queue, &out, 0, HALV_RTOS_NO_WAIT, &size));
    EXPECT_EQ(9u, out.sequence);
    EXPECT_EQ(0, halv_rtos_queue_get(queue, &out, 0, HALV_RTOS_NO_WAIT, &size));
    EXPECT_EQ(2u, out.sequence);
    EXPECT_EQ(HALV_ERR_TIMEOUT, halv_rtos_queue_get(queue, &out, 0, HALV_RTOS_NO_WAIT, &size));
    EXPECT_EQ(HALV_ERR_TIMEOUT, halv_rtos_queue_get(queue, &out, 0, 20, &size));

    EXPECT_EQ(0, halv_rtos_queue_put(queue, &first, 0, HALV_RTOS_NO_WAIT));
    EXPECT_EQ(0, halv_rtos_queue_flush(queue));
    EXPECT_EQ(0, halv_rtos_queue_num_msgs(queue, &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(0, halv_rtos_queue_delete(queue));
}

TEST(RtosQueue, EveryMessageArrivesExactlyOnceWithManyProducersAndConsumers) {
    // 4 * 5000 = 20000 messages pass through 8 slots, so both sides keep running into a full or an
    // empty queue.
    constexpr uint32_t kProducers = 4, kConsumers = 4, kPerProducer = 5000;
    // Its producer number lies outside 0 to 3, so it cannot be taken for a real message.
    const Message kStop{0xFFFFFFFF, 0};
    HALV_RTOS_QUEUE queue;
    ASSERT_EQ(0, halv_rtos_queue_create(&queue, "shared", sizeof(Message), 8));
    // One counter per message, at producer * 5000 + sequence: producer 2 with sequence 7 counts at
    // 10007.
    std::vector<std::atomic<int>> seen(kProducers * kPerProducer);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (uint32_t c = 0; c < kConsumers; ++c) {
        threads.emplace_back([&] {
            for (;;) {
                Message message{};
                uint32_t size = 0;
                if (halv_rtos_queue_get(queue, &message, 0, HALV_RTOS_WAIT_FOREVER, &size) != 0) ++failures;
                // Checked before the index is formed, since the stop value would point far outside
                // the counters. A consumer leaves after one stop message, so each needs its own.
                if (message.producer == kStop.producer) return;
                seen[message.producer * kPerProducer + message.sequence].fetch_add(1);
            }
        });
    }
    std::vector<std::thread> producers;
    for (uint32_t p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (uint32_t s = 0; s < kPerProducer; ++s) {
                const Message message{p, s};
                if (halv_rtos_queue_put(queue, &message, 0, HALV_RTOS_WAIT_FOREVER) != 0) ++failures;
            }
        });
    }
    // The producers must be done before the stops are sent. The stops then queue up behind every
    // real message, and no consumer leaves while work remains.
    for (auto& producer : producers) producer.join();
    for (uint32_t c = 0; c < kConsumers; ++c) halv_rtos_queue_put(queue, &kStop, 0, HALV_RTOS_WAIT_FOREVER);
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(0, failures.load());
    int wrong = 0;
    // Adds 1 for each counter other than 1, which catches a lost message (0) as well as a repeated
    // one (2 or more).
    for (auto& count : seen) wrong += count.load() != 1;
    EXPECT_EQ(0, wrong) << "messages lost or delivered twice";
    halv_rtos_queue_delete(queue);
}

class LoggedPools : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, init_into(dir.path(), 4)); }
    IsolatedHome home;
    TempDir dir;
};

TEST_F(LoggedPools, MembpConfigurations) {
    // Block sizes must rise strictly from pool to pool: equal neighbours are refused, and in 32,
    // 128, 100 the complaint names pool 1, the first that is not smaller than its successor. The
    // case with eleven pools leaves its sizes zero, yet the log must name the count.
    struct Case {
        sHALV_RTOS_MEMBP_CONFIG config;
        int expected;
        const char* logged;
    } cases[] = {
        {{"same", 2, {64, 64}},
         HALV_ERR_INVALID_PARAM,
         "LVL:3 RC:-501            RTOS :halv_rtos_membp_create: block_size (64) for pool: 0 >= block_size (64) for "
         "pool: 1\n"},
        {{"falling", 3, {32, 128, 100}}, HALV_ERR_INVALID_PARAM, "block_size (128) for pool: 1 >= block_size (100)"},
        {{"eleven", 11, {}},
         HALV_ERR_INVALID_PARAM,
         "LVL:3 RC:-501            RTOS :halv_rtos_membp_create: num_pools: 11 > 10\n"},
        {{"three", 3, {32, 128, 1024}}, 0, "LVL:2 RC:   0            RTOS :membp create: three\n"},
    };
    for (const Case& c : cases) {
        static HALV_RTOS_MEMBP allocator = nullptr;
        EXPECT_EQ(c.expected, halv_rtos_membp_create(&allocator, &c.config)) << c.config.name;
        EXPECT_NE(std::string::npos, logs_in(dir.path()).find(c.logged)) << c.logged;
    }
}

TEST_F(LoggedPools, MembpBlocksAreUsableAndLogged) {
    // The interface has no delete for an allocator: it lives as long as the process.
    static HALV_RTOS_MEMBP allocator;
    const sHALV_RTOS_MEMBP_CONFIG config{"three", 3, {32, 128, 1024}};
    ASSERT_EQ(0, halv_rtos_membp_create(&allocator, &config));
    // Covers the smallest request, the exact size of each pool and one size in between.
    for (uint32_t size : {1u, 32u, 100u, 128u, 1024u}) {
        void* memory = halv_rtos_membp_alloc(allocator, size);
        ASSERT_NE(nullptr, memory);
        // The memory must suit any ordinary type, as memory from malloc does.
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(memory) % alignof(std::max_align_t)) << size;
        memset(memory, 0x5A, size);  // the sanitizer sees any overrun
        char address[32];
        // The address is written as text while the block is still allocated, because a pointer's
        // value must not be used after the free.
        snprintf(address, sizeof address, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(memory)));
        halv_rtos_membp_free(memory);
        // Read after the free, so one reading covers both the allocation and the release.
        const std::string log = logs_in(dir.path());
        EXPECT_NE(std::string::npos, log.find(std::string("RTOS :MEMBP_ALLOC ") + address +
                                              ", size: " + std::to_string(size) + " bytes\n"))
            << log;
        EXPECT_NE(std::string::npos, log.find(std::string("RTOS :MEMBP_FREE ") + address + "\n")) << log;
    }
}

TEST(RtosPools, BlockAndBytePoolsHandOutUsableMemory) {
    HALV_RTOS_BLOCK_POOL pool;
    ASSERT_EQ(0, halv_rtos_block_pool_create(&pool, "blocks", 10));
    void* blocks[3];
    // The loop variable refers to the array element, so each block's address is kept for the puts
    // below.
    for (void*& block : blocks) {
        ASSERT_EQ(0, halv_rtos_block_pool_get(pool, &block));
        memset(block, 1, 10);
    }
    int32_t left = 0;
    EXPECT_EQ(0, halv_rtos_block_pool_num_left(pool, &left));
    // The pool gives no real count: -1 is expected although three blocks are out.
    EXPECT_EQ(-1, left);
    for (void* block : blocks) EXPECT_EQ(0, halv_rtos_block_pool_put(pool, block));
    EXPECT_EQ(0, halv_rtos_block_pool_delete(pool));

    void* memory = nullptr;
    // Works without a pool handle; the put below gets the same null handle and needs only the
    // memory.
    EXPECT_EQ(0, halv_rtos_byte_pool_get(nullptr, &memory, 77));
    memset(memory, 2, 77);
    EXPECT_EQ(0, halv_rtos_byte_pool_put(nullptr, memory));
    int32_t bytes = 0, count = 0;
    EXPECT_EQ(0, halv_rtos_byte_pool_num_left(nullptr, &bytes, &count));
    EXPECT_EQ(-1, bytes);
    EXPECT_EQ(-1, count);
}

}  // namespace
