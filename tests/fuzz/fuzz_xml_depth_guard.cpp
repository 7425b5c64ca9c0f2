// The depth guard against the parser it stands in front of: for every input
// both must take the same path. Where the parser builds a document, the guard
// measured the document's own depth; where the parser stops with an error,
// the guard stopped at the same offset. A guard that reads anything
// differently (a name, a quote, a section's end) shows up here as a depth or
// offset that does not match, or as the parser's stack overflowing on a
// depth the guard did not see.

#include <pthread.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "broker_https_xml_client/xml_depth.h"
#include "tests/fuzz/broker_seeds.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/xml_reply.h"

namespace {

struct ParserOutcome
{
    bool error = false;
    size_t error_offset = 0;
    size_t deepest = 0;
};

struct ParseJob
{
    std::vector<char>* text;
    ParserOutcome outcome;
};

void* parse(void* argument)
{
    auto* job = static_cast<ParseJob*>(argument);
    char* text = job->text->data();
    try {
        rapidxml::xml_document<char> document;
        document.parse<0>(text);
        job->outcome.deepest = halv_fuzz::deepest_element_level(document);
    } catch (const rapidxml::parse_error& e) {
        job->outcome.error = true;
        job->outcome.error_offset = size_t(e.where<char>() - text);
    }
    return nullptr;
}

// Documents deeper than this are parsed on a thread with a stack made for
// them, so that a deep input the guard measured right is no finding. The
// deepest a fuzzer's input reaches (64 KiB of "<a>") fits that stack; the
// replay's deeper hostile inputs are measured by the guard alone.
constexpr size_t kDepthForOwnStack = 1000;
constexpr size_t kDeepestCompared = 25000;
// Instrumented parser frames take a few KiB a level.
constexpr size_t kParserStackBytesPerLevel = 20 * 1024;

ParserOutcome parse_with_stack_for(std::vector<char>& text, size_t depth)
{
    ParseJob job{&text, {}};
    if (depth < kDepthForOwnStack) {
        parse(&job);
        return job.outcome;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, depth * kParserStackBytesPerLevel);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, parse, &job) != 0)
        throw std::runtime_error("no thread for a deep document");
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    return job.outcome;
}

std::string repeated(const std::string& part, size_t times)
{
    std::string text;
    for (size_t i = 0; i < times; ++i)
        text += part;
    return text;
}

[[noreturn]] void disagree(const std::string& what)
{
    throw std::logic_error("the depth guard and the parser disagree: " + what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    const XmlDepthScan scan = scan_xml_depth(text.data());
    if (scan.over_limit)
        disagree("a scan without a limit stopped at one");
    // The guard the transport uses must agree with the full scan.
    if (xml_depth_within(text.data()) != (scan.deepest <= kMaxXmlDepth))
        disagree("xml_depth_within and the scan's depth");
    if (scan.deepest > 0 && xml_depth_within(text.data(), scan.deepest - 1))
        disagree("a limit below the depth let the document through");

    if (scan.deepest > kDeepestCompared)
        return 0;
    const ParserOutcome parsed = parse_with_stack_for(text, scan.deepest);
    if (parsed.error != scan.error)
        disagree(parsed.error ? "the parser failed where the guard read on" : "the guard failed where the parser read on");
    if (parsed.error && parsed.error_offset != scan.error_offset)
        disagree("error at " + std::to_string(parsed.error_offset) + ", guard stopped at " +
                 std::to_string(scan.error_offset));
    if (!parsed.error && parsed.deepest != scan.deepest)
        disagree("document depth " + std::to_string(parsed.deepest) + ", guard measured " +
                 std::to_string(scan.deepest));
    return 0;
}

std::vector<std::string> halv_fuzz::seeds()
{
    std::vector<std::string> all = vorix_replies();
    for (const std::string& reply : kelm_replies())
        all.push_back(reply);
    const std::vector<std::string> grammar = {
        "\xEF\xBB\xBF<?xml version=\"1.0\"?><r/>",
        "<a=\"<b><b>\"></b></b></a=\">",
        // Deep, and deeper than the guard's limit, with the same trick.
        "<a=\"" + repeated("<b>", 20000) + "\"",
        "<a='<b>'/>",
        "<r a='&gt;' b=\"/>\" c = 'x'\t d\n=\"&#x3C;&#60;&amp;&apos;&quot;&lt;\"/>",
        "<r>&#1a;&#x10FFFF;&#x110000;</r>",
        "<r>text &unknown; &#65 <c/></r >",
        "<!DOCTYPE r [<!ELEMENT r ANY> [nested] ]><r><![CDATA[<x>]]><!-- <y> --><?pi <z>?></r>",
        "<!other <a>><r/>",
        "<?xml version='1.0' encoding='UTF-8'?>\n<r>\n  <s>v</s>\n</r>\n",
        "<a><b><c/></b></a><d/>",
        "<r a=\"1\"b='2'/>",
        "<r></x></r>",
        "< r/>",
        "<r/ >",
        "<r a></r>",
        "<r a=x/>",
        "<r?x/>",
    };
    all.insert(all.end(), grammar.begin(), grammar.end());
    return all;
}
