#include "broker_https_xml_client/reply_document.h"

#include <cstddef>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

#if defined(__linux__)
// Each block of a document is a mapping of its own, with its length in front.
constexpr std::size_t kBlockHeader = 16;

void* map_block(std::size_t size)
{
    const std::size_t length = size + kBlockHeader;
    void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = length;
    return static_cast<char*>(block) + kBlockHeader;
}

void unmap_block(void* pointer)
{
    char* block = static_cast<char*>(pointer) - kBlockHeader;
    munmap(block, *reinterpret_cast<std::size_t*>(block));
}
#endif

} // namespace

void parse_reply_document(rapidxml::xml_document<char>& document, char* body)
{
#if defined(__linux__)
    // From the heap, a long reply's nodes would stay resident as free memory
    // after the reply has been handled.
    document.set_allocator(&map_block, &unmap_block);
#endif
    document.parse<kReplyParseFlags>(body);
}
