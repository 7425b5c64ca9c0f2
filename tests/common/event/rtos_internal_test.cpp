// White-box checks of the operating-system layer: the re-arm rule of
// periodic timers and which pool of the multi-pool allocator serves a request.
#include <gtest/gtest.h>

#include "halv_rtos.h"
#include "rtos_pools.h"
#include "rtos_timer_rules.h"

namespace {

using halv_event_internal::kNsPerMsForTimers;

TEST(TimerRearmRule, PeriodLessLatenessWithinTheFloorAndThePeriod) {
    struct Case {
        int64_t period_ms, lateness_ms, expected_ms;
    } cases[] = {
        {100, 0, 100},   // on time: a whole period
        {100, 30, 70},   // served late: the lateness is made up
        {100, 92, 8},    // exactly down to the floor
        {100, 95, 8},    // below the floor
        {100, 120, 8},   // later than a whole period
        {100, -5, 100},  // never longer than the period
        {5, 0, 8},       // the floor wins over a shorter period
        {5, 3, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected_ms * kNsPerMsForTimers,
                  halv_event_internal::next_periodic_interval_ns(c.period_ms * kNsPerMsForTimers,
                                                                 c.lateness_ms * kNsPerMsForTimers))
            << c.period_ms << " ms served " << c.lateness_ms << " ms late";
    }
}

TEST(MembpPools, TheSmallestPoolThatFitsServesARequest) {
    // The interface has no delete for an allocator: it lives as long as the process.
    static HALV_RTOS_MEMBP allocator;
    const sHALV_RTOS_MEMBP_CONFIG config{"three", 3, {32, 128, 1024}};
    ASSERT_EQ(0, halv_rtos_membp_create(&allocator, &config));
    struct Case {
        uint32_t request, pool;
    } cases[] = {{0, 32}, {1, 32}, {32, 32}, {33, 128}, {100, 128}, {128, 128}, {129, 1024}, {1024, 1024}};
    for (const Case& c : cases) {
        void* memory = halv_rtos_membp_alloc(allocator, c.request);
        EXPECT_EQ(c.pool, halv_event_internal::membp_pool_size_of(memory)) << c.request;
        halv_rtos_membp_free(memory);
    }
}

}  // namespace
