/*
 * Hands out memory by moving a pointer through the newest region and takes another region when a
 * request does not fit. Pieces are not freed singly: the destructor returns whole regions, and all
 * pointers into them end there.
 */
#include "broker_https_xml_client/reply_arena.h"

#include <cstdint>
#include <functional>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr std::size_t kAlignment = 16;

std::size_t aligned(std::size_t size)
{
    // Rounds up by masking, which needs a power of two: 17 becomes 32, while 16 stays 16.
    return (size + kAlignment - 1) & ~(kAlignment - 1);
}

char* take_region(std::size_t length)
{
#if defined(__linux__)
    // Mapped directly rather than through malloc: the heap would keep a long
    // reply's nodes resident as free memory after the reply is gone.
    void* region = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<char*>(region);
#else
    return static_cast<char*>(::operator new(length));
#endif
}

void give_back(char* region, std::size_t length)
{
#if defined(__linux__)
    munmap(region, length);
#else
    (void)length;
    ::operator delete(region);
#endif
}

} // namespace

ReplyArena::~ReplyArena()
{
    for (Region const& region : m_regions)
        give_back(region.begin, region.length);
}

void* ReplyArena::allocate(std::size_t size)
{
    size = aligned(size);
    // Both pointers start null, so the first non-empty request takes a region. The unused tail of
    // the previous region is abandoned.
    if (size > static_cast<std::size_t>(m_end - m_next))
        add_region(size);
    char* result = m_next;
    m_next += size;
    m_handed_out += size;
    return result;
}

bool ReplyArena::holds(void const* pointer) const
{
    // These function objects order unrelated pointers consistently, which the built-in operators
    // do not promise.
    std::less_equal<void const*> not_after;
    std::less<void const*> before;
    for (Region const& region : m_regions)
        if (not_after(region.begin, pointer) && before(pointer, region.begin + region.length))
            return true;
    return false;
}

void ReplyArena::add_region(std::size_t at_least)
{
    std::size_t length = m_regions.empty() ? kFirstRegion : 2 * m_regions.back().length;
    if (length < at_least)
        length = aligned(at_least);
    // Makes room first, so that push_back cannot throw and lose a region just taken.
    m_regions.reserve(m_regions.size() + 1);
    char* begin = take_region(length);
    m_regions.push_back(Region{begin, length});
    m_next = begin;
    m_end = begin + length;
}
