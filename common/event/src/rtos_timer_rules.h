// The re-arm rule of periodic timers, apart from the timer thread so it can
// be checked on its own.
#ifndef HALV_EVENT_RTOS_TIMER_RULES_H
#define HALV_EVENT_RTOS_TIMER_RULES_H

#include <cstdint>

namespace halv_event_internal {

constexpr int64_t kNsPerMsForTimers = 1000000;
// A late periodic timer is never re-armed closer than this to the pass that
// served it, so a stalled timer thread does not fire a burst of expiries.
constexpr int64_t kMinRearmNs = 8 * kNsPerMsForTimers;

// The time from the serving pass to a periodic timer's next expiry: the
// period less the lateness, at most the period and at least the floor (the
// floor wins when the period is shorter).
inline int64_t next_periodic_interval_ns(int64_t period_ns, int64_t lateness_ns) {
    int64_t next = period_ns - lateness_ns;
    if (next > period_ns) next = period_ns;
    if (next < kMinRearmNs) next = kMinRearmNs;
    return next;
}

}  // namespace halv_event_internal

#endif
