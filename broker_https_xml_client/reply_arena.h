#pragma once

#include <cstddef>
#include <vector>

// Memory for one reply's parsed document: a few regions taken from the
// system, each twice the size of the one before, handed out front to back
// and given back together when the arena ends. A list of ten thousand
// desktops takes seven regions where blocks of 64 KiB would take hundreds
// of mappings, and as many unmappings (each a flush on every CPU).
// Not thread-safe: one arena serves one parse.
class ReplyArena
{
public:
    ReplyArena() = default;
    ~ReplyArena();
    ReplyArena(ReplyArena const&) = delete;
    ReplyArena& operator=(ReplyArena const&) = delete;

    // `size` bytes aligned to 16. Throws std::bad_alloc when the system
    // gives no region.
    void* allocate(std::size_t size);

    // Regions taken from the system so far.
    std::size_t regions() const { return m_regions.size(); }

    // Bytes handed out so far, alignment included.
    std::size_t handed_out() const { return m_handed_out; }

    // True when `pointer` lies in one of the arena's regions.
    bool holds(void const* pointer) const;

    // Size of the first region; each next one is twice the one before, or
    // the request if larger.
    static constexpr std::size_t kFirstRegion = 256 * 1024;

private:
    struct Region
    {
        char* begin;
        std::size_t length;
    };

    void add_region(std::size_t at_least);

    std::vector<Region> m_regions;
    char* m_next = nullptr;
    char* m_end = nullptr;
    std::size_t m_handed_out = 0;
};
