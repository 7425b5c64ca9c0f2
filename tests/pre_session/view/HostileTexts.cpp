#include "HostileTexts.h"

namespace hostile_text
{
namespace
{
std::string repeated(const std::string& part, size_t bytes)
{
    std::string text;
    text.reserve(bytes);
    while (text.size() + part.size() <= bytes)
        text += part;
    return text;
}

constexpr size_t kTenMegabytes = 10 * 1024 * 1024;

// `part`, of `partCharacters` characters, repeated to `characters` characters.
std::string repeatedCharacters(const std::string& part, size_t partCharacters, size_t characters)
{
    std::string text;
    for (size_t shown = 0; shown + partCharacters <= characters; shown += partCharacters)
        text += part;
    return text;
}

constexpr size_t kLongLine = 300 * 1000;
// Within the characters plain text shows, past what its runs may cost.
constexpr size_t kManyRuns = 200 * 1000;
const char* const kNotice = "Notice: ";
// Ten scripts, one letter each: Latin, Greek, Cyrillic, Hebrew, Arabic,
// Armenian, Thai, Han, Hangul, Georgian.
const char* const kScriptCycle = "a\xCE\xB1\xD0\xB4\xD7\x90\xD8\xA8\xD4\xB1\xE0\xB8\x81\xE4\xB8\xAD\xEA\xB0\x80\xE1\x83\x90";
const char* const kCombiningAcute = "\xCC\x81";
const char* const kFirstStrongIsolate = "\xE2\x81\xA8";
}  // namespace

std::string make(const std::string& name)
{
    if (name == "lists_10000_deep")
        return "<b>Notice</b> " + repeated("<ul><li>", 10000 * 8);
    if (name == "tables_32_deep")
        return "<b>Notice</b> " + repeated("<table><tr><td>", 32 * 15) + "x";
    if (name == "unclosed_tags_100k")
        return "<b>Notice</b> " + repeated("<a ", 100 * 1024);
    if (name == "wide_spans_200")
        return "<b>Notice</b> <table><tr>" + repeated("<td colspan=\"65535\">x</td>", 200 * 26) + "</tr></table>";
    if (name == "bold_10mb")
        return repeated("<b>x</b>", kTenMegabytes);
    if (name == "plain_words_10mb")
        return repeated("Use this desktop for work only and lock it. ", kTenMegabytes);
    // Lengths a page cannot show: the layout's height passes what it counts in.
    if (name == "margin_bottom_p")
        return "<b>Notice</b> <p style=\"margin-bottom:20000000px\">x</p><p>y</p>";
    if (name == "margin_top_li")
        return "<b>Notice</b> <ul><li style=\"margin-top:20000000px\">x</li><li>y</li></ul>";
    if (name == "line_height_px")
        return "<b>Notice</b> <p style=\"line-height:20000000px\">x</p><p>y</p>";
    if (name == "line_height_percent")
        return "<b>Notice</b> <p style=\"line-height:100000000%\">x</p><p>y</p>";
    // Plain lines that cost more than their length when laid out as one line.
    if (name == "nbsp_words_300k")
        return std::string(kNotice) + repeatedCharacters("word\xC2\xA0", 5, kLongLine);
    if (name == "tabs_300k")
        return std::string(kNotice) + repeatedCharacters("x\t", 2, kLongLine);
    if (name == "latin_hebrew_300k")
        return std::string(kNotice) + repeatedCharacters("a\xD7\x90", 2, kLongLine);
    if (name == "script_cycle_300k")
        return std::string(kNotice) + repeatedCharacters(kScriptCycle, 10, kLongLine);
    // Texts whose every character is a run of its own to the layout.
    if (name == "tabs_200k")
        return std::string(kNotice) + repeatedCharacters("x\t", 2, kManyRuns);
    if (name == "latin_hebrew_200k")
        return std::string(kNotice) + repeatedCharacters("a\xD7\x90", 2, kManyRuns);
    if (name == "script_cycle_200k")
        return std::string(kNotice) + repeatedCharacters(kScriptCycle, 10, kManyRuns);
    if (name == "tabs_in_pre_200k")
        return "<b>Notice</b> <pre>" + repeatedCharacters("x\t", 2, kManyRuns) + "</pre>";
    if (name == "pre_in_li_64k_lines")
        return "<b>Notice</b> <ul><li><pre>" + repeated("line\n", 64000 * 5) + "</pre></li></ul>";
    if (name == "combining_300k_plain")
        return std::string(kNotice) + "x" + repeatedCharacters(kCombiningAcute, 1, kLongLine);
    if (name == "combining_300k_rich")
        return "<b>Notice</b> x" + repeatedCharacters(kCombiningAcute, 1, kLongLine);
    if (name == "isolates_unclosed_300k")
        return std::string(kNotice) + repeatedCharacters(std::string(kFirstStrongIsolate) + "x", 2, kLongLine);
    if (name == "control_100k")
        return repeated("<p>Use <b>this</b> desktop for <i>work</i> only. Keep your password secret and lock the "
                        "screen when you leave.</p>\n",
                        100 * 1024);
    return "";
}

const char* shownPart(const std::string& name)
{
    if (name == "unclosed_tags_100k")
        return "&lt;a &lt;a";
    if (name == "bold_10mb")
        return "<b>x</b><b>x</b>";
    if (name == "plain_words_10mb")
        return "Use this desktop";
    if (name == "control_100k")
        return "Keep your password secret";
    if (make(name).rfind(kNotice, 0) == 0)
        return kNotice;
    return "<b>Notice</b>";
}

bool isShortened(const std::string& name)
{
    return name == "bold_10mb" || name == "plain_words_10mb" || name == "pre_in_li_64k_lines" ||
           name == "tabs_in_pre_200k" || make(name).rfind(kNotice, 0) == 0;
}

std::vector<std::string> absentParts(const std::string& name)
{
    const std::string zeroWidthSpace = "\xE2\x80\x8B";
    // One mark more than a cluster keeps, and a break before a mark.
    if (name == "combining_300k_plain" || name == "combining_300k_rich")
        return {repeatedCharacters(kCombiningAcute, 1, 33), zeroWidthSpace + kCombiningAcute};
    // One isolate more than a paragraph keeps open.
    if (name == "isolates_unclosed_300k")
        return {repeatedCharacters(std::string(kFirstStrongIsolate) + "x", 2, 18)};
    // 65 characters without a break: words joined by no-break spaces break too.
    if (name == "nbsp_words_300k")
        return {repeatedCharacters("word\xC2\xA0", 5, 65)};
    // Lines of their own inside a list item.
    if (name == "pre_in_li_64k_lines")
        return {"line\nline"};
    return {};
}
}  // namespace hostile_text
