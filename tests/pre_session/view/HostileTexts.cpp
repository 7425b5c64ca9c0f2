#include "HostileTexts.h"

#include <QString>

#include "session_base/view/peer_text.h"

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

// Grapheme clusters a cut must not split, each with the UTF-16 units and
// UTF-8 bytes of its first part (what still fits when the budget ends
// inside it).
struct Cluster
{
    const char* name;
    const char* text;
    int firstUnits;
    int firstBytes;
};
const Cluster kClusters[] = {
    {"accent", "e\xCC\x81", 1, 1},                                     // e, U+0301
    {"skin_tone", "\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD", 2, 4},          // waving hand, medium skin tone
    // man, joiner, woman, joiner, girl
    {"family", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 3, 7},
    {"flag", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 2, 4},               // regional indicators D, E
    {"crlf", "\r\n", 1, 1},
};
const char* const kAfterTheCluster = " and the rest of the text";

// A text whose budget ends just after the first character of `cluster`:
// words up to where the budget ends (found by showing them alone), then
// the cluster in place of the last of them, then a few more words.
std::string cut_inside(const std::string& prefix, const Cluster& cluster)
{
    const std::string words = prefix + repeated("xxxxxxxxx ", 300 * 1000);
    const ShownPeerText alone = shown_peer_text(QString::fromStdString(words));
    const size_t fits = words.size() - size_t(alone.notShown);
    return words.substr(0, fits - size_t(cluster.firstUnits)) + cluster.text + kAfterTheCluster;
}

const Cluster* cut_cluster(const std::string& name, bool& rich)
{
    for (const Cluster& cluster : kClusters)
        for (const bool isRich : {false, true})
            if (name == std::string("cut_in_") + cluster.name + (isRich ? "_rich" : "_plain")) {
                rich = isRich;
                return &cluster;
            }
    return nullptr;
}

// Floods of characters that a cluster's bound leaves out: each must still
// cost the budget, and be cut by it.
struct Flood
{
    const char* name;
    const char* base;
    const char* character;
};
const Flood kFloods[] = {
    {"flood_spacing_marks", "x", "\xE0\xA4\xBE"},         // U+093E after a Latin letter
    {"flood_joiners", "x", "\xE2\x80\x8D"},               // U+200D
    {"flood_hangul_jamo", "x", "\xE1\x84\x80"},           // U+1100, a leading consonant
    {"flood_emoji_modifiers", "\xF0\x9F\x91\x8B", "\xF0\x9F\x8F\xBD"},  // waving hand, skin tones
};
constexpr size_t kFloodCharacters = 1024 * 1024;

const Flood* flood_of(const std::string& name, bool& rich)
{
    for (const Flood& flood : kFloods)
        for (const bool isRich : {false, true})
            if (name == std::string(flood.name) + (isRich ? "_rich" : "_plain")) {
                rich = isRich;
                return &flood;
            }
    return nullptr;
}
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
    bool rich = false;
    if (const Cluster* cluster = cut_cluster(name, rich))
        return cut_inside(rich ? "<b>Notice</b> " : kNotice, *cluster);
    if (const Flood* flood = flood_of(name, rich))
        return (rich ? "<b>Notice</b> " : kNotice) + std::string(flood->base) +
               repeatedCharacters(flood->character, 1, kFloodCharacters);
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
    // 300,000 marks in rich text: each is read, so each costs the budget,
    // the ones a cluster's bound leaves out too.
    bool rich = false;
    return name == "bold_10mb" || name == "plain_words_10mb" || name == "pre_in_li_64k_lines" ||
           name == "tabs_in_pre_200k" || name == "combining_300k_rich" || cut_cluster(name, rich) ||
           flood_of(name, rich) ||
           make(name).rfind(kNotice, 0) == 0;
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
    // A cluster's first character alone before the note, and more of a
    // flood's characters than a cluster keeps.
    bool rich = false;
    if (const Cluster* cluster = cut_cluster(name, rich)) {
        const std::string first = std::string(cluster->text).substr(0, size_t(cluster->firstBytes));
        return {first + (rich ? "<p><i>" : "\n\n")};
    }
    if (const Flood* flood = flood_of(name, rich))
        return {repeatedCharacters(flood->character, 1, 33), zeroWidthSpace + flood->character};
    // Lines of their own inside a list item.
    if (name == "pre_in_li_64k_lines")
        return {"line\nline"};
    return {};
}

long notShown(const std::string& name)
{
    // Everything from the cluster on: the cut falls before it.
    bool rich = false;
    if (const Cluster* cluster = cut_cluster(name, rich))
        return QString::fromUtf8(cluster->text).size() + long(std::string(kAfterTheCluster).size());
    return -1;
}
}  // namespace hostile_text
