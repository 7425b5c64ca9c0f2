#include "broker_https_xml_client/repeat_bound.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "broker_https_xml_client/xml_depth.h"

namespace {

// How many child elements of each name one open element has met so far. Most
// elements have a few names among their children: those are looked up in
// place; a parent with many names takes a table of its own.
class NameCounts
{
public:
    void reset()
    {
        m_used = 0;
        m_more.reset();
        m_over = false;
    }

    // Counts one more child named `name`; returns how many it has met now.
    std::size_t add(std::string_view name, std::size_t bound)
    {
        const std::size_t count = ++slot(name);
        if (count > bound)
            m_over = true;
        return count;
    }

    // Adds the names met more than `bound` times to `out`.
    void report_over(std::size_t bound, char const* parent_name, std::vector<LeftOutElements>& out) const
    {
        if (!m_over)
            return;
        for (std::size_t i = 0; i < m_used; ++i)
            report(m_names[i], m_counts[i], bound, parent_name, out);
        if (m_more)
            for (auto const& [name, count] : *m_more)
                report(name, count, bound, parent_name, out);
    }

private:
    static void report(std::string_view name, std::size_t count, std::size_t bound, char const* parent_name,
                       std::vector<LeftOutElements>& out)
    {
        if (count > bound)
            out.push_back(LeftOutElements{parent_name, std::string(name), count - bound});
    }

    std::size_t& slot(std::string_view name)
    {
        for (std::size_t i = 0; i < m_used; ++i)
            if (m_names[i] == name)
                return m_counts[i];
        if (m_used < kInPlace) {
            m_names[m_used] = name;
            m_counts[m_used] = 0;
            return m_counts[m_used++];
        }
        if (!m_more)
            m_more = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
        return (*m_more)[name];
    }

    static constexpr std::size_t kInPlace = 16;
    std::string_view m_names[kInPlace];
    std::size_t m_counts[kInPlace] = {};
    std::size_t m_used = 0;
    std::unique_ptr<std::unordered_map<std::string_view, std::size_t>> m_more;
    bool m_over = false;
};

class RepeatBound final : public XmlElementVisitor
{
public:
    RepeatBound(char* text, std::size_t bound) : m_text(text), m_bound(bound), m_open(kMaxXmlDepth + 1)
    {
        m_open[0].reset();
    }

    void opened(char const* tag, char const* name, std::size_t name_length, std::size_t depth) override
    {
        if (m_leaving_depth != 0)
            return;  // inside an element left out: nothing in it counts
        if (m_open[depth - 1].add(std::string_view(name, name_length), m_bound) > m_bound) {
            m_leaving_depth = depth;
            m_leaving_from = tag;
            return;
        }
        m_open[depth].reset();
        m_names[depth] = name;
        m_depth = depth;
    }

    void closed(char const* end, std::size_t depth) override
    {
        if (m_leaving_depth != 0) {
            if (depth == m_leaving_depth) {
                char* from = m_text + (m_leaving_from - m_text);
                std::memset(from, ' ', std::size_t(end - m_leaving_from));
                m_leaving_depth = 0;
            }
            return;
        }
        m_open[depth].report_over(m_bound, m_names[depth], m_left_out);
        m_depth = depth - 1;
    }

    // What was left out, the elements still open (a scan that stopped early)
    // and the top level included.
    std::vector<LeftOutElements> finish()
    {
        for (std::size_t depth = m_depth; depth > 0; --depth)
            m_open[depth].report_over(m_bound, m_names[depth], m_left_out);
        m_open[0].report_over(m_bound, nullptr, m_left_out);
        return std::move(m_left_out);
    }

private:
    char* const m_text;
    const std::size_t m_bound;
    // Index: depth; 0 is the document's top level.
    std::vector<NameCounts> m_open;
    char const* m_names[kMaxXmlDepth + 1] = {};
    std::size_t m_depth = 0;
    std::size_t m_leaving_depth = 0;  // 0: no element is being left out
    char const* m_leaving_from = nullptr;
    std::vector<LeftOutElements> m_left_out;
};

}  // namespace

RepeatScan leave_out_repeats(char* text, std::size_t bound)
{
    RepeatBound visitor(text, bound);
    const bool too_deep = scan_xml_elements(text, kMaxXmlDepth, visitor).over_limit;
    return RepeatScan{visitor.finish(), too_deep};
}
