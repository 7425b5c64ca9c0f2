#include "broker_https_xml_client/reply_document.h"

#include <cstddef>
#include <new>
#include <utility>

namespace {

// The parser asks for its blocks through plain functions, so the arena of
// the document being parsed is known to them through this thread's pointer.
thread_local ReplyArena* t_filling = nullptr;

// Each block starts with a word saying where it came from: arena blocks go
// back with their arena; a block the document asks for outside a parse comes
// from the heap and goes back to it.
constexpr std::size_t kBlockHeader = 16;
enum BlockOrigin : std::size_t { kFromArena = 1, kFromHeap = 2 };

void* take_block(std::size_t size)
{
    void* block = t_filling != nullptr ? t_filling->allocate(size + kBlockHeader)
                                       : ::operator new(size + kBlockHeader);
    *static_cast<std::size_t*>(block) = t_filling != nullptr ? kFromArena : kFromHeap;
    return static_cast<char*>(block) + kBlockHeader;
}

void give_block(void* pointer)
{
    char* block = static_cast<char*>(pointer) - kBlockHeader;
    if (*reinterpret_cast<std::size_t*>(block) == kFromHeap)
        ::operator delete(block);
}

class Filling
{
public:
    explicit Filling(ReplyArena& arena) : m_outer(t_filling) { t_filling = &arena; }
    ~Filling() { t_filling = m_outer; }
    Filling(Filling const&) = delete;
    Filling& operator=(Filling const&) = delete;

private:
    ReplyArena* m_outer;
};

} // namespace

ReplyDocument::ReplyDocument()
{
    set_allocator(&take_block, &give_block);
}

ReplyDocument::~ReplyDocument()
{
    // The parser's list of blocks lives inside them: it is walked before the
    // arena goes.
    clear();
}

bool ReplyDocument::parse_reply(char* body)
{
    // One scan serves the depth guard and the bound.
    RepeatScan scan = leave_out_repeats(body);
    if (scan.too_deep)
        return false;
    m_left_out = std::move(scan.left_out);
    const Filling filling(m_arena);
    parse<kReplyParseFlags>(body);
    return true;
}

std::size_t ReplyDocument::left_out(rapidxml::xml_node<char> const& parent, char const* name) const
{
    // The parser's names point into the body, where the scan found them.
    char const* parent_name = parent.type() == rapidxml::node_document ? nullptr : parent.name();
    std::size_t count = 0;
    for (LeftOutElements const& entry : m_left_out)
        if (entry.parent_name == parent_name && entry.name == name)
            count += entry.count;
    return count;
}

std::shared_ptr<ReplyDocument> parse_reply_document(char* body)
{
    auto document = std::make_shared<ReplyDocument>();
    if (!document->parse_reply(body))
        return nullptr;
    return document;
}
