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
    return "<b>Notice</b>";
}

bool isShortened(const std::string& name)
{
    return name == "bold_10mb" || name == "plain_words_10mb";
}
}  // namespace hostile_text
