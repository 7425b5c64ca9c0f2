/*
 * Lends out large malloc blocks and takes them back, from a short array ordered by age and a
 * separate body slot, both under one mutex. A block handed out by take or take_largest belongs to
 * the caller until it comes back through give or give_body. Sizes are the allocator's usable
 * sizes, not the sizes once asked for. The private pop, pop_body and swap_body expect the mutex to
 * be held and free nothing themselves.
 */
#include "kept_blocks.h"

#include <cstdlib>

#include <malloc.h>

#include "clipboard_instance.h"

uint64_t halvvchan_clipboard_block_size(const void *block) {
    if (block == nullptr) return 0;
#ifdef _WIN32
    return _msize(const_cast<void *>(block));
#else
    return malloc_usable_size(const_cast<void *>(block));
#endif
}

unsigned char *KeptBlocks::pop(uint32_t index, uint64_t *capacity) {
    unsigned char *block = m_kept[index].block;
    *capacity = m_kept[index].size;
    m_bytes -= m_kept[index].size;
    // Closing the gap in order keeps index 0 the oldest block, which give relies on when it makes
    // room.
    for (uint32_t i = index; i + 1 < m_count; ++i) m_kept[i] = m_kept[i + 1];
    --m_count;
    return block;
}

unsigned char *KeptBlocks::pop_body(uint64_t *capacity) {
    unsigned char *block = m_body.block;
    *capacity = m_body.size;
    m_body = Kept{};
    return block;
}

unsigned char *KeptBlocks::swap_body(unsigned char *block, uint64_t size) {
    unsigned char *older = m_body.block;
    m_body = Kept{block, size};
    return older;
}

unsigned char *KeptBlocks::take(uint64_t size, uint64_t *capacity) {
    // Small blocks come from the heap, which keeps them; a kept block is
    // not given to one.
    if (size >= kKeptBlockSmallest) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Best fit, with m_count standing for nothing found. With 8, 2 and 4 MiB kept, a request
        // for 3 MiB picks the 4 MiB block; a body block of 3 MiB would win over it, being smaller
        // still.
        uint32_t best = m_count;
        for (uint32_t i = 0; i < m_count; ++i)
            if (m_kept[i].size >= size && (best == m_count || m_kept[i].size < m_kept[best].size)) best = i;
        const bool body_fits = m_body.block != nullptr && m_body.size >= size;
        if (body_fits && (best == m_count || m_body.size < m_kept[best].size)) return pop_body(capacity);
        if (best != m_count) return pop(best, capacity);
    }
    // A zero size still asks for one byte, since malloc(0) may return null and null means no
    // memory here. When malloc fails, the capacity becomes 0.
    auto *block = static_cast<unsigned char *>(std::malloc(size != 0 ? size : 1));
    *capacity = halvvchan_clipboard_block_size(block);
    if (block != nullptr && size >= kHalvClipboardKeptBlock) ++m_fresh_large;
    return block;
}

unsigned char *KeptBlocks::take_largest(uint64_t size, uint64_t *capacity, bool with_body) {
    std::lock_guard<std::mutex> lock(m_mutex);
    uint32_t largest = m_count;
    for (uint32_t i = 0; i < m_count; ++i)
        if (largest == m_count || m_kept[i].size > m_kept[largest].size) largest = i;
    const uint64_t largest_size = largest == m_count ? 0 : m_kept[largest].size;
    if (with_body && m_body.block != nullptr && m_body.size >= size && m_body.size >= largest_size)
        return pop_body(capacity);
    if (largest == m_count || largest_size < size) return nullptr;
    return pop(largest, capacity);
}

void KeptBlocks::give(unsigned char *block) {
    const uint64_t size = halvvchan_clipboard_block_size(block);
    if (block == nullptr) return;
    if (size < kKeptBlockSmallest || size > kKeptBodyBytes) {
        std::free(block);
        return;
    }
    if (size > kKeptBytes) {
        give_body(block);
        return;
    }
    unsigned char *dropped[kKeptBlockCount] = {};
    uint32_t drops = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // With 20, 20 and 4 MiB kept, a 10 MiB block would make 54, over the 48 allowed, so the
        // first 20 goes and 34 remain. At most kKeptBlockCount blocks can leave, which is the size
        // of `dropped`; they are freed after the lock is released.
        while (m_count > 0 && (m_count == kKeptBlockCount || m_bytes + size > kKeptBytes)) {
            uint64_t ignored = 0;
            dropped[drops++] = pop(0, &ignored);
        }
        m_kept[m_count++] = Kept{block, size};
        m_bytes += size;
    }
    for (uint32_t i = 0; i < drops; ++i) std::free(dropped[i]);
}

void KeptBlocks::give_body(unsigned char *block) {
    const uint64_t size = halvvchan_clipboard_block_size(block);
    if (block == nullptr) return;
    if (size < kKeptBlockSmallest || size > kKeptBodyBytes) {
        std::free(block);
        return;
    }
    unsigned char *older = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        older = swap_body(block, size);
    }
    std::free(older);
}

void KeptBlocks::release_body() {
    unsigned char *body = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        body = swap_body(nullptr, 0);
    }
    std::free(body);
}

uint64_t KeptBlocks::kept_bytes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes + m_body.size;
}

void KeptBlocks::release_all() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (uint32_t i = 0; i < m_count; ++i) std::free(m_kept[i].block);
    m_count = 0;
    m_bytes = 0;
    std::free(swap_body(nullptr, 0));
}
