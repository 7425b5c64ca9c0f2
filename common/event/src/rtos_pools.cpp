// Block pools, the multi-pool block allocator and byte pools, all over the
// system allocator: a block pool only knows its block size, so the number of
// blocks is not limited.
#include <cstddef>
#include <cstdlib>

#include "halv_event.h"
#include "halv_rtos.h"
#include "rtos_pools.h"
#include "rtos_wait.h"

using namespace halv_event_internal;

// Serves blocks straight from malloc, with pool records that hold sizes and no free lists. The
// multi-pool allocator chooses the first pool whose size fits, takes a block through the plain
// pool call and writes the pool's address in a header before the caller's part. Free steps back
// over that header to find the block's true start. Byte pools keep no state at all and pass
// straight to malloc and free.
struct halv_rtos_block_pool {
    // The size passed to malloc, rounded up to a multiple of 4; for membp pools it includes the
    // header.
    uint32_t block_size;
    uint32_t configured_size;  // the size a caller may use (membp pools)
};

// The pool records lie inside this record and block headers point at them, so it must outlive its
// blocks.
struct halv_rtos_membp {
    uint8_t num_pools;
    halv_rtos_block_pool pools[HALV_RTOS_MEMBP_MAX_POOLS];
};

namespace {

// Each membp block starts with a header naming its pool. The header takes a
// whole alignment unit, so the caller's part is aligned like any allocation.
constexpr size_t kHeaderSize = alignof(std::max_align_t);
static_assert(kHeaderSize >= sizeof(halv_rtos_block_pool*), "the header holds a pool address");

// Adding 3 and clearing the low two bits gives 5 -> 8, while 8 stays 8.
uint32_t round_up_to_4(uint32_t size) { return (size + 3u) & ~3u; }

// Returns a reference to the first bytes of the block, so the same call serves to write the header
// and to read it. It takes the block's start, not the caller's address.
halv_rtos_block_pool*& header_of(void* block) { return *static_cast<halv_rtos_block_pool**>(block); }

// Sizes must strictly increase, because allocation takes the first pool that fits. Sizes 32, 64,
// 64 are refused at index 2, since equal neighbours fail too.
int refuse_config(const sHALV_RTOS_MEMBP_CONFIG& config) {
    if (config.num_pools > HALV_RTOS_MEMBP_MAX_POOLS) {
        mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_RTOS, 3, HALV_ERR_INVALID_PARAM,
                                "halv_rtos_membp_create: num_pools: %d > %d", config.num_pools,
                                HALV_RTOS_MEMBP_MAX_POOLS);
        return HALV_ERR_INVALID_PARAM;
    }
    // Starts at 1 because each size is compared with the one before it; a configuration with no
    // pools or one pool passes.
    for (uint8_t i = 1; i < config.num_pools; ++i) {
        if (config.block_size[i] > config.block_size[i - 1]) continue;
        mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_RTOS, 3, HALV_ERR_INVALID_PARAM,
                                "halv_rtos_membp_create: block_size (%d) for pool: %d >= block_size (%d) for pool: %d",
                                config.block_size[i - 1], i - 1, config.block_size[i], i);
        return HALV_ERR_INVALID_PARAM;
    }
    return HALV_OK;
}

}  // namespace

namespace halv_event_internal {

// Reads the header in front of the address, so memory from any other call would give a meaningless
// pool pointer.
uint32_t membp_pool_size_of(const void* memory) {
    const void* block = static_cast<const uint8_t*>(memory) - kHeaderSize;
    return (*static_cast<halv_rtos_block_pool* const*>(block))->configured_size;
}

}  // namespace halv_event_internal

extern "C" {

int halv_rtos_block_pool_create(HALV_RTOS_BLOCK_POOL* pool, const char* name, uint32_t block_size) {
    (void)name;
    HALV_RTOS_REQUIRE(pool != nullptr, HALV_ASSERT_THREADING, "halv_rtos_block_pool_create");
    auto* created = static_cast<halv_rtos_block_pool*>(malloc(sizeof(halv_rtos_block_pool)));
    HALV_RTOS_REQUIRE(created != nullptr, HALV_ASSERT_ALLOCATION, "halv_rtos_block_pool_create");
    // A request for 10 bytes gives blocks of 12, while configured_size stays 10.
    created->block_size = round_up_to_4(block_size);
    created->configured_size = block_size;
    *pool = created;
    return HALV_OK;
}

int halv_rtos_block_pool_get(HALV_RTOS_BLOCK_POOL pool, void** block) {
    HALV_RTOS_REQUIRE(pool != nullptr && block != nullptr, HALV_ASSERT_THREADING, "halv_rtos_block_pool_get");
    *block = malloc(pool->block_size);
    HALV_RTOS_REQUIRE(*block != nullptr, HALV_ASSERT_ALLOCATION, "halv_rtos_block_pool_get");
    return HALV_OK;
}

// The pool is not looked at, so a block can be returned even after its pool was deleted. A null
// block is harmless, as free ignores it.
int halv_rtos_block_pool_put(HALV_RTOS_BLOCK_POOL pool, void* block) {
    (void)pool;
    free(block);
    return HALV_OK;
}

int halv_rtos_block_pool_num_left(HALV_RTOS_BLOCK_POOL pool, int32_t* left) {
    (void)pool;
    // There is no limit to count down from, so -1 stands in for a number.
    if (left != nullptr) *left = -1;
    return HALV_OK;
}

int halv_rtos_block_pool_delete(HALV_RTOS_BLOCK_POOL pool) {
    free(pool);
    return HALV_OK;
}

int halv_rtos_membp_create(HALV_RTOS_MEMBP* allocator, const sHALV_RTOS_MEMBP_CONFIG* config) {
    static const char* const kOperation = "halv_rtos_membp_create";
    HALV_RTOS_REQUIRE(allocator != nullptr && config != nullptr, HALV_ASSERT_THREADING, kOperation);
    // Checked before anything is allocated, so a refusal leaves nothing to free and *allocator
    // untouched.
    const int refused = refuse_config(*config);
    if (refused != HALV_OK) return refused;
    auto* created = static_cast<halv_rtos_membp*>(calloc(1, sizeof(halv_rtos_membp)));
    HALV_RTOS_REQUIRE(created != nullptr, HALV_ASSERT_ALLOCATION, kOperation);
    created->num_pools = config->num_pools;
    for (uint8_t i = 0; i < config->num_pools; ++i) {
        created->pools[i].configured_size = config->block_size[i];
        // The header is added on top of the configured size, so the caller still gets all of it.
        // With a 16-byte header, 50 becomes 66 and is rounded to 68.
        created->pools[i].block_size = round_up_to_4(config->block_size[i] + static_cast<uint32_t>(kHeaderSize));
    }
    mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_RTOS, 2, HALV_OK, "membp create: %s",
                            config->name != nullptr ? config->name : "");
    *allocator = created;
    return HALV_OK;
}

void* halv_rtos_membp_alloc(HALV_RTOS_MEMBP allocator, uint32_t size) {
    static const char* const kOperation = "halv_rtos_membp_alloc";
    HALV_RTOS_REQUIRE(allocator != nullptr, HALV_ASSERT_THREADING, kOperation);
    halv_rtos_block_pool* pool = nullptr;
    // With pools of 32, 64 and 128, a size of 40 gets the 64 pool and 128 gets the last one. A
    // size of 129 matches none and fails the check below.
    for (uint8_t i = 0; i < allocator->num_pools && pool == nullptr; ++i)
        if (allocator->pools[i].configured_size >= size) pool = &allocator->pools[i];
    HALV_RTOS_REQUIRE(pool != nullptr, HALV_ASSERT_ALLOCATION, kOperation);
    void* block = nullptr;
    halv_rtos_block_pool_get(pool, &block);
    // Must be written before the address is handed out, because free and membp_pool_size_of rely
    // on it.
    header_of(block) = pool;
    void* memory = static_cast<uint8_t*>(block) + kHeaderSize;
    mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_RTOS, 3, HALV_OK, "MEMBP_ALLOC 0x%lx, size: %d bytes",
                            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(memory)), size);
    return memory;
}

// Accepts only null or an address from halv_rtos_membp_alloc; the allocator handle is not needed,
// as the header leads to the pool.
void halv_rtos_membp_free(void* memory) {
    if (memory == nullptr) return;
    mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_RTOS, 3, HALV_OK, "MEMBP_FREE 0x%lx",
                            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(memory)));
    // malloc returned this address, not the caller's, so this is the one that free must get.
    void* block = static_cast<uint8_t*>(memory) - kHeaderSize;
    halv_rtos_block_pool_put(header_of(block), block);
}

// Leaves *pool unwritten, which does no harm here because the other byte pool calls ignore the
// handle.
int halv_rtos_byte_pool_create(HALV_RTOS_BYTE_POOL* pool) {
    (void)pool;
    return HALV_OK;
}

int halv_rtos_byte_pool_delete(HALV_RTOS_BYTE_POOL pool) {
    (void)pool;
    return HALV_OK;
}

int halv_rtos_byte_pool_get(HALV_RTOS_BYTE_POOL pool, void** memory, size_t size) {
    (void)pool;
    HALV_RTOS_REQUIRE(memory != nullptr, HALV_ASSERT_THREADING, "halv_rtos_byte_pool_get");
    *memory = malloc(size);
    HALV_RTOS_REQUIRE(*memory != nullptr, HALV_ASSERT_ALLOCATION, "halv_rtos_byte_pool_get");
    return HALV_OK;
}

int halv_rtos_byte_pool_put(HALV_RTOS_BYTE_POOL pool, void* memory) {
    (void)pool;
    free(memory);
    return HALV_OK;
}

int halv_rtos_byte_pool_num_left(HALV_RTOS_BYTE_POOL pool, int32_t* bytes_left, int32_t* blocks_left) {
    (void)pool;
    if (bytes_left != nullptr) *bytes_left = -1;
    if (blocks_left != nullptr) *blocks_left = -1;
    return HALV_OK;
}

}  // extern "C"
