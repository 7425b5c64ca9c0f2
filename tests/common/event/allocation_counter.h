// Counts heap allocations made by the current thread while an instance lives.
#ifndef HALV_EVENT_ALLOCATION_COUNTER_H
#define HALV_EVENT_ALLOCATION_COUNTER_H

namespace halv_event_test {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    long count() const;
};

}  // namespace halv_event_test

#endif
