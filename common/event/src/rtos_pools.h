// Internal view of the multi-pool allocator, for white-box tests.
#ifndef HALV_EVENT_RTOS_POOLS_H
#define HALV_EVENT_RTOS_POOLS_H

#include <cstdint>

namespace halv_event_internal {

// The configured block size of the pool that served `memory`
// (an address from halv_rtos_membp_alloc).
uint32_t membp_pool_size_of(const void* memory);

}  // namespace halv_event_internal

#endif
