#include "tests/fuzz/hostile_inputs.h"

namespace halv_fuzz {
namespace {

std::string repeated(const std::string& part, size_t times)
{
    std::string text;
    text.reserve(part.size() * times);
    for (size_t i = 0; i < times; ++i)
        text += part;
    return text;
}

// Built once: the large ones are megabytes, and a mutation plants the start
// of one at random, thousands of times a run.
const std::vector<std::string>& fragments()
{
    static const std::vector<std::string> built{
        repeated("<a>", 100000),
        repeated("<a x='1'>", 20000) + repeated("</a>", 20000),
        // Element names may hold quotes, '=' and '<': these levels are real.
        "<a=\"" + repeated("<b>", 100000) + "\"",
        "<a='" + repeated("<b'>", 30000),
        std::string(100000, 'a'),
        "https://" + std::string(60000, 'h') + ":" + std::string(60000, '4'),
        std::string("\0", 1),
        std::string("x\0y", 3),
        "&#0;",
        "win-a&#0;x",
        "&#x110000;&#xD800;&#4294967296;",
        "\xFF\xFE\xC3\x28\xE2\x82\xF0\x9F\x98",
        "\xED\xA0\x80\xC0\xAF",
        "<!DOCTYPE x [" + repeated("</a>", 100) + "]>",
        "<![CDATA[" + repeated("<a>", 100) + "]]>",
        "<!--" + repeated("<a>", 100) + "-->",
        "\r\n\r\n",
        "Content-Length: 99999999999999999999\r\n",
        "Transfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n",
        std::string(4, '\xFF'),
        std::string("\0\0\0\0", 4),
        std::string("\x7F\xFF\xFF\xFF", 4),
    };
    return built;
}

}  // namespace

std::vector<std::string> hostile_inputs(const std::vector<std::string>& seeds)
{
    std::vector<std::string> inputs = fragments();
    for (const std::string& seed : seeds) {
        for (const std::string& fragment : fragments()) {
            inputs.push_back(seed + fragment);
            inputs.push_back(seed.substr(0, seed.size() / 2) + fragment + seed.substr(seed.size() / 2));
        }
    }
    return inputs;
}

std::string mutate(const std::vector<std::string>& seeds, std::mt19937& random)
{
    // The large hostile inputs run once each; mutations stay small and many.
    const size_t kMaxMutationBytes = 16 * 1024;
    const auto pick = [&](size_t bound) { return bound == 0 ? size_t(0) : size_t(random() % bound); };
    std::string text = seeds.empty() ? std::string() : seeds[pick(seeds.size())];
    const size_t steps = 1 + pick(4);
    for (size_t step = 0; step < steps; ++step) {
        const size_t at = pick(text.size() + 1);
        switch (pick(7)) {
        case 0:  // flip a byte
            if (!text.empty())
                text[pick(text.size())] ^= static_cast<char>(1u << pick(8));
            break;
        case 1:  // insert a random byte
            text.insert(at, 1, static_cast<char>(pick(256)));
            break;
        case 2:  // remove a run
            if (!text.empty())
                text.erase(pick(text.size()), 1 + pick(16));
            break;
        case 3: {  // repeat a run
            const size_t from = pick(text.size() + 1);
            const std::string run = text.substr(from, 1 + pick(32));
            text.insert(at, repeated(run, 1 + pick(64)));
            break;
        }
        case 4: {  // splice in part of another seed
            if (seeds.empty())
                break;
            const std::string& other = seeds[pick(seeds.size())];
            const size_t from = pick(other.size() + 1);
            text.insert(at, other.substr(from, pick(other.size() - from + 1)));
            break;
        }
        case 5: {  // plant the start of a hostile fragment
            const std::vector<std::string>& planted = fragments();
            text.insert(at, planted[pick(planted.size())].substr(0, 1 + pick(2048)));
            break;
        }
        default:  // cut the input short
            text.resize(at);
            break;
        }
    }
    if (text.size() > kMaxMutationBytes)
        text.resize(kMaxMutationBytes);
    return text;
}

}  // namespace halv_fuzz
