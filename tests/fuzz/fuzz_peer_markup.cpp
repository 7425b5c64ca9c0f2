// The markup rebuilt from a broker's text for the views. Beyond not
// crashing, every input must give markup that keeps its bounds: elements
// well nested and closed, no deeper than the nesting bounds, table spans
// within the table's columns, only formatting elements and attributes and
// no address but a link's; within its layout budget, rebuilt with work in
// proportion to the input, and rebuilt again unchanged; every length it
// keeps within its bound; no zero-width space it adds inside a grapheme
// cluster, no cluster longer than its bound. Plain text shown keeps the
// same cluster rules, and copying all of it gives the input back. Each
// input runs with the views' budget and with a small one, so that cutting
// is tried as often.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTextDocument>

#include <cmath>
#include <initializer_list>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "session_base/view/peer_text.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

using namespace peer_text_bounds;

[[noreturn]] void broken(const std::string& what, const QString& markup)
{
    throw std::logic_error("rebuilt markup " + what + ": " + markup.left(400).toStdString());
}

bool is_one_of(QStringView name, std::initializer_list<const char*> names)
{
    for (const char* candidate : names)
        if (name == QLatin1String(candidate))
            return true;
    return false;
}

const std::initializer_list<const char*> kElements = {
    "a",  "address", "b",  "big", "blockquote", "body", "br",    "caption", "center", "cite",   "code",
    "dd", "del",     "dfn", "div", "dl",        "dt",   "em",    "font",    "h1",     "h2",     "h3",
    "h4", "h5",      "h6", "hr",  "html",       "i",    "ins",   "kbd",     "li",     "nobr",   "ol",
    "p",  "pre",     "q",  "s",   "samp",       "small", "span", "strike",  "strong", "sub",    "sup",
    "table", "tbody", "td", "tfoot", "th",      "thead", "tr",   "tt",      "u",      "ul",     "var"};
const std::initializer_list<const char*> kAttributes = {
    "align", "bgcolor", "border", "cellpadding", "cellspacing", "color", "colspan", "dir", "face", "height",
    "href",  "name",    "rowspan", "size",       "start",       "style", "type",    "valign", "value", "width"};

// The columns of a table as Qt places its cells: each at the first column
// of its row that no cell of an earlier row still spans.
struct Columns
{
    struct Span
    {
        int row, column, columns, rows;
    };
    std::vector<Span> spans;
    int row = -1;
    int column = 0;

    // The column past the cell's last one.
    int place(int columns, int rows)
    {
        int at = column;
        while (at < int(spans.size()) && spans[size_t(at)].row + spans[size_t(at)].rows > row)
            at += spans[size_t(at)].columns;
        if (int(spans.size()) < at + columns)
            spans.resize(size_t(at + columns), Span{0, 0, 1, 1});
        for (int c = at; c < at + columns; ++c)
            spans[size_t(c)] = Span{row, at, columns, rows};
        column = at + columns;
        return column;
    }
};

struct Element
{
    QString name;
};

int span_of(QStringView tag, QLatin1String key)
{
    const qsizetype at = tag.indexOf(key);
    if (at < 0)
        return 1;
    const QStringView value = tag.mid(at + key.size());
    return value.left(value.indexOf('"')).toInt();
}

// Reads the rebuilt markup, which holds nothing but its own tags, each
// attribute double-quoted and escaped, and checks its bounds.
void check_bounds(const QString& markup)
{
    std::vector<Element> open;
    std::vector<Columns> tables;
    qsizetype i = 0;
    while (i < markup.size()) {
        if (markup[i] != '<') {
            if (markup[i] == '>')
                broken("holds a bare '>'", markup);
            ++i;
            continue;
        }
        const qsizetype end = markup.indexOf('>', i);
        if (end < 0)
            broken("holds an unended tag", markup);
        const QStringView tag = QStringView(markup).mid(i + 1, end - i - 1);
        i = end + 1;
        if (tag.startsWith('/')) {
            if (open.empty() || open.back().name != tag.mid(1))
                broken("closes what it did not open last", markup);
            if (open.back().name == QLatin1String("table"))
                tables.pop_back();
            open.pop_back();
            continue;
        }
        const qsizetype space = tag.indexOf(' ');
        const QStringView name = space < 0 ? tag : tag.left(space);
        if (!is_one_of(name, kElements))
            broken("holds the element " + name.toString().toStdString(), markup);
        // Attributes: key="value", value without '"', '<' or '>'.
        QStringView rest = space < 0 ? QStringView() : tag.mid(space);
        while (!rest.isEmpty()) {
            if (!rest.startsWith(' '))
                broken("writes attributes unevenly", markup);
            const qsizetype equals = rest.indexOf(QLatin1String("=\""));
            const qsizetype close = equals < 0 ? -1 : rest.indexOf('"', equals + 2);
            if (close < 0)
                broken("writes attributes unevenly", markup);
            const QStringView key = rest.mid(1, equals - 1);
            const QStringView value = rest.mid(equals + 2, close - equals - 2);
            rest = rest.mid(close + 1);
            if (!is_one_of(key, kAttributes))
                broken("holds the attribute " + key.toString().toStdString(), markup);
            if (key == QLatin1String("href") &&
                (name != QLatin1String("a") ||
                 !(value.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                   value.trimmed().startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                   value.trimmed().startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
                   value.trimmed().startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))))
                broken("keeps a link that is no web or mail address", markup);
            if (key == QLatin1String("style"))
                for (const char* word : {"url", "image", "@", "\\", "&", "/*", "src", "import"})
                    if (value.contains(QLatin1String(word), Qt::CaseInsensitive))
                        broken("keeps a style naming a resource", markup);
            if (key == QLatin1String("colspan") || key == QLatin1String("rowspan")) {
                bool ok = false;
                const int span = value.toInt(&ok);
                if (!ok || span < 1 || span > (key == QLatin1String("colspan") ? kMaxTableColumns : kMaxRowSpan))
                    broken("spans past its clamp", markup);
                if (!is_one_of(name, {"td", "th"}))
                    broken("spans outside a cell", markup);
            }
        }
        if (is_one_of(name, {"br", "hr"}))
            continue;
        if (name == QLatin1String("tr")) {
            if (open.empty() || !is_one_of(open.back().name, {"table", "thead", "tbody", "tfoot"}))
                broken("has a row outside a table", markup);
            ++tables.back().row;
            tables.back().column = 0;
        }
        if (name == QLatin1String("td") || name == QLatin1String("th")) {
            if (open.empty() || open.back().name != QLatin1String("tr"))
                broken("has a cell outside a row", markup);
            const int end = tables.back().place(span_of(tag, QLatin1String("colspan=\"")),
                                                span_of(tag, QLatin1String("rowspan=\"")));
            if (end > kMaxTableColumns)
                broken("reaches past the table's last column", markup);
        }
        if (name == QLatin1String("table")) {
            tables.emplace_back();
            if (int(tables.size()) > kMaxTableNesting)
                broken("nests tables past their bound", markup);
        }
        open.push_back({name.toString()});
        if (int(open.size()) > kMaxNesting)
            broken("nests past its bound", markup);
    }
    if (!open.empty())
        broken("leaves elements open", markup);
}

// The CSS pixels of a length as the views' bounds count them, or -1 for a
// unit that has no place in rebuilt markup.
double pixels_of(double number, QStringView unit, bool lineHeight)
{
    const QString u = unit.toString().toLower();
    if (u.isEmpty())
        return number * (lineHeight ? kMaxFontPixels : 1);
    if (u == "px")
        return number;
    if (u == "pt")
        return number * 4 / 3;
    if (u == "pc")
        return number * 16;
    if (u == "in")
        return number * 96;
    if (u == "cm")
        return number * 96 / 2.54;
    if (u == "mm")
        return number * 96 / 25.4;
    if (u == "em" || u == "ex" || u == "rem" || u == "ch")
        return number * kMaxFontPixels;
    if (u == "%")
        return number / 100 * (lineHeight ? kMaxFontPixels : kMaxLengthPixels);
    return -1;
}

// Every number of `value` that follows no letter, with its unit, within `bound` pixels.
void check_lengths(QStringView value, double bound, bool lineHeight, bool weights, const QString& markup)
{
    static const QRegularExpression number("(?<![A-Za-z0-9_#.-])([+-]?[0-9.]+)([A-Za-z%]*)");
    QRegularExpressionMatchIterator found = number.globalMatch(value);
    while (found.hasNext()) {
        const QRegularExpressionMatch match = found.next();
        const double n = std::fabs(match.captured(1).toDouble());
        if (weights && match.captured(2).isEmpty() && n <= 1000)
            continue;
        const double pixels = pixels_of(n, match.captured(2), lineHeight);
        if (!(pixels >= 0 && pixels <= bound))
            broken("keeps the length " + match.captured(0).toStdString() + " past its bound", markup);
    }
}

// One attribute's lengths within their bounds.
void check_kept_length(const QString& key, const QString& value, const QString& markup)
{
    if (key == "size") {
        const int size = value.trimmed().toInt();
        if (size < -7 || size > 7)
            broken("keeps a font size of " + value.toStdString(), markup);
    } else if (key == "width" || key == "height") {
        check_lengths(value, kMaxLengthPixels, false, false, markup);
    } else if (key == "border" || key == "cellpadding" || key == "cellspacing") {
        check_lengths(value, kMaxCellLengthPixels, false, false, markup);
    } else if (key == "style") {
        for (const QString& declaration : value.split(';')) {
            const QString property = declaration.section(':', 0, 0).trimmed().toLower();
            const QString lengths = declaration.section(':', 1);
            if (property == "font-size" || property == "font")
                check_lengths(lengths, kMaxFontPixels * 4 / 3.0, false, property == "font", markup);
            else if (property == "line-height")
                check_lengths(lengths, kMaxLineHeightPixels, true, false, markup);
            else if (property.startsWith("-qt-") && property.contains("indent"))
                check_lengths(lengths, kMaxLengthPixels / 40.0, false, false, markup);
            else
                check_lengths(lengths, kMaxLengthPixels, false, property == "font-weight", markup);
        }
    }
}

// Every attribute of every tag, read in order: a value (a link's, say) may
// hold text that looks like an attribute, and a tag may hold more than one
// length.
void check_kept_lengths(const QString& markup)
{
    static const QRegularExpression tag("<[a-z0-9]+((?: [a-z]+=\"[^\"]*\")*)>");
    static const QRegularExpression attribute(" ([a-z]+)=\"([^\"]*)\"");
    for (QRegularExpressionMatchIterator tags = tag.globalMatch(markup); tags.hasNext();) {
        QRegularExpressionMatchIterator found = attribute.globalMatch(tags.next().captured(1));
        while (found.hasNext()) {
            const QRegularExpressionMatch match = found.next();
            check_kept_length(match.captured(1), match.captured(2), markup);
        }
    }
}

// What a named reference shows; the rebuild's own escapes are signs of no
// script, as Qt shows them, which counts for the script runs of clusters.
QChar named_character(QStringView name)
{
    if (name == QLatin1String("nbsp"))
        return QChar(0xA0);
    for (const auto& [escape, shown] : {std::pair{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}})
        if (name == QLatin1String(escape))
            return QChar(shown);
    return QChar('a');
}

// The paragraphs the markup shows, as the layout gets them: tags gone, the
// few references it holds read. Every element but an inline one or a line
// break starts a paragraph (a block of its own to Qt), so does every line
// of preformatted text, and a line break is the layout's line separator
// within one; clusters and script runs are found in each paragraph alone.
QStringList paragraphs_of(const QString& markup)
{
    static const std::initializer_list<const char*> kInline = {
        "a",    "b",  "big",  "cite",  "code",   "del",    "dfn", "em",  "font", "i",  "ins", "kbd", "nobr",
        "q",    "s",  "samp", "small", "span",   "strike", "strong", "sub", "sup", "tt", "u",   "var"};
    QStringList paragraphs(QString{});
    int preformatted = 0;
    qsizetype i = 0;
    while (i < markup.size()) {
        if (markup[i] == '\n' && preformatted > 0) {
            paragraphs.append(QString{});
            ++i;
            continue;
        }
        if (markup[i] == '<') {
            const qsizetype end = markup.indexOf('>', i);
            const QStringView tag = QStringView(markup).mid(i + 1, end - i - 1);
            const QStringView name = tag.mid(tag.startsWith('/') ? 1 : 0).split(' ').front();
            if (name == QLatin1String("pre"))
                preformatted += tag.startsWith('/') ? -1 : 1;
            if (name == QLatin1String("br"))
                paragraphs.back() += QChar(QChar::LineSeparator);
            else if (!is_one_of(name, kInline) && !paragraphs.back().isEmpty())
                paragraphs.append(QString{});
            i = end + 1;
            continue;
        }
        QString& text = paragraphs.back();
        if (markup[i] == '&') {
            const qsizetype end = markup.indexOf(';', i);
            const QStringView name = QStringView(markup).mid(i + 1, end - i - 1);
            if (name.startsWith('#')) {
                const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
                bool ok = false;
                const uint code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
                const char32_t c = ok && code <= 0x10FFFF ? char32_t(code) : char32_t(0xFFFD);
                text += QString::fromUcs4(&c, 1);
            } else {
                text += named_character(name);
            }
            i = end + 1;
            continue;
        }
        text += markup[i++];
    }
    return paragraphs;
}

// The shown text of an input without zero-width spaces of its own: every
// one in it was added, and each must stand between two clusters of the
// text without them, none of which is longer than its bound.
void check_clusters(const QString& shown, const std::string& what)
{
    QString without;
    std::vector<qsizetype> added;
    for (const QChar c : shown) {
        if (c == QChar(0x200B))
            added.push_back(without.size());
        else
            without += c;
    }
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, without);
    for (const qsizetype at : added) {
        clusters.setPosition(at);
        if (!clusters.isAtBoundary())
            broken(what + " splits a grapheme cluster at " + std::to_string(at), shown);
    }
    clusters.toStart();
    qsizetype start = 0;
    for (qsizetype end = clusters.toNextBoundary(); end >= 0; end = clusters.toNextBoundary()) {
        // The marks of a cluster the input split with a tag count as one
        // cluster here, so allow a little more than the bound.
        if (end - start > 4 * kMaxClusterLength)
            broken(what + " holds a cluster of " + std::to_string(end - start) + " units", shown);
        start = end;
    }
}

void check_plain(const QString& text)
{
    const QString shown = plain_peer_text(text);
    // Text shortened (past its characters or its runs) copies with its note.
    if (!shown.endsWith(QLatin1String(" more characters not shown)")) && !text.contains(QChar(0x200B))) {
        check_clusters(shown, "plain text");
        const QString copied = copied_peer_text(text, shown, 0, shown.size());
        if (copied != text)
            broken("copies as " + copied.left(200).toStdString() + " from", shown);
    }
}

void check(const QString& text, qsizetype budget)
{
    const RebuiltMarkup once = rebuild_markup(text, budget);
    if (once.steps > RebuiltMarkup::kMaxStepsPerCharacter * (text.size() + 1))
        broken("took " + std::to_string(once.steps) + " steps for " + std::to_string(text.size()) + " characters",
               once.markup);
    if (once.cost > budget || once.markup.size() > once.cost)
        broken("costs " + std::to_string(once.cost) + " of a budget of " + std::to_string(budget), once.markup);
    if (once.cutAt > text.size())
        broken("was cut past the input's end", once.markup);
    if (Qt::mightBeRichText(text) && !Qt::mightBeRichText(once.markup))
        broken("no longer reads as rich text", once.markup);
    check_bounds(once.markup);
    check_kept_lengths(once.markup);
    if (!text.contains(QChar(0x200B)) && !text.contains(QLatin1String("&#")))
        for (const QString& paragraph : paragraphs_of(once.markup))
            check_clusters(paragraph, "rich text");
    const RebuiltMarkup twice = rebuild_markup(once.markup, budget);
    if (twice.markup != once.markup)
        broken("changes when rebuilt again into: " + twice.markup.left(400).toStdString() + "\nfrom", once.markup);
    if (twice.cutAt >= 0 || twice.simplified)
        broken("is cut or simplified when rebuilt again", once.markup);
}

std::string repeated(const std::string& part, size_t times)
{
    std::string text;
    for (size_t i = 0; i < times; ++i)
        text += part;
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    check(text, kMarkupBudget);
    check(text, 600);
    check_plain(text);
    return 0;
}

std::vector<std::string> halv_fuzz::seeds()
{
    return {
        "<b>Bold</b> &amp; <font color=\"#ff0000\" size=\"4\">red</font><br>next",
        "<p align=center onclick=x>Centred</p><p>two<p>three",
        "<a href=\"https://example.com/terms\">terms</a> <a href=\"file:///etc/passwd\">x</a>",
        "<b>1 < 2 & 3</b><!-- <img src=x> --><?pi x?>",
        "<img src=\"/dev/zero\">Terms\n<i>x</i>",
        "<html><head><title>T</title><style>p{}</style></head><body background=\"x.png\">Terms</body></html>",
        "<p style=\"color:red; background-image:url(x)\">s</p><p style='font-family:\"A\"'>q</p>",
        "<ul><li>one<li>two<ol><li>a</ol></ul><dl><dt>t<dd>d<dt>u</dl>",
        "<table border=1><thead><tr><th colspan=2>h</thead><tbody><tr><td rowspan=\"3\">a<td>b<tr><td>c</table>",
        "<table><tr><td colspan=\"65535\">x</td><td colspan=99999999999>y</td><td rowspan=-1 colspan=' 7 '>z</table>",
        "<table><tr><td><table><tr><td><table><tr><td><table><tr><td>deep</td></tr></table></table></table></table>",
        "<b>Notice</b> " + repeated("<ul><li>", 200),
        "<b>Notice</b> " + repeated("<table><tr><td>", 40) + "x",
        repeated("<a ", 300),
        "<b>x</b>" + repeated("<a b=\"", 50) + repeated("<a b='", 50),
        "<b>x</b>" + repeated("y", 600) + "&#x200b;" + repeated("&lt;", 100),
        "<p>" + repeated("<b>x</b>", 200),
        "<b>\xF0\x9F\x98\x80" + repeated("\xF0\x9F\x98\x80", 100) + "</b>",
        "<td>no table</td><tr>no table</tr><li>no list</li></p></b>",
        "<table><b><tr><td>x</b>y</td></tr><table><tr><td>z</table></table>",
        "<p style=\"margin-bottom:20000000px; color:red\">x</p><p style='line-height:300%;font-size:2em'>y</p>",
        "<table width=\"100%\" cellpadding=\"900\" border=2><tr><td height=5cm>x</table><font size=+9>z</font>",
        "<ul><li><pre>one\ntwo\nthree</pre></li></ul><pre>a\nb</pre>",
        "<b>x" + repeated("e\xCC\x81", 100) + repeated("\xCC\x81", 100) + "</b>",
        repeated("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 50) + repeated("\xE2\x81\xA8x", 40),
        repeated("word\xC2\xA0", 40) + repeated("a\xD7\x90", 80),
        repeated("x\xE2\x81\xA8", 40) + "\xEF\xBF\xBD\xE2\x81\xA8",
        // Length attributes with more than a length in them.
        "<table width=\"100 %leNotice</b> <td\" cellpadding=\"9<b>x</b>a b='<a\"><tr><td height=5cm>x</td>"
        "<td width=\"12><tr><td h\">y</table>",
        // Flags and an emoji sequence split by a tag that goes: shown, and
        // rebuilt again, they are one run.
        repeated("\xF0\x9F\x87\xA9", 3) + "<td>" + repeated("\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9", 100),
        repeated("x", 63) + "\xF0\x9F\x91\x8D<!-- -->\xE2\x80\x8D\xF0\x9F\x91\x8Dx",
        // A pictograph between runs of flags: Qt's finder pairs the run
        // after it otherwise than at a text's start.
        std::string(
        "\xF0\x9F\x87\xA9\xF0\x9F\x87\xA9\xF0\x9F\x87\xA9<td>\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
        "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87" "Content-Length: 99999\x16" "999999999999999\x0D\x0A"
        "\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9"
        "\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0"
        "\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F"
        "\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87"
        "\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
        "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0"
        "\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F"
        "\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87"
        "\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9"
        "\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0"
        "\x9F\x87\xAA\xF0\x9F\x97\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F"
        "\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87"
        "\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
        "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0"
        "\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F"
        "\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87"
        "\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9"
        "\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0"
        "\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F"
        "\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87"
        "\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
        "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0"
        "\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F"
        "\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87"
        "\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9"
        "\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0"
        "\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F"
        "\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87"
        "\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
        "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0"
        "\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F"
        "\x87\xA9",
            855),
        // A spacing mark after characters of no script joins them in the
        // Latin run before them; flags after it pair as in any Latin run.
        "<b>a" + repeated("1", 63) + "<td>\xE1\x9F\x87" + repeated("2", 10) + "</b>",
        "a111<!-- -->\xE1\x9F\x87" + repeated("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 70),
        // Signs after a '<' in a Khmer run, which the markup escapes.
        "<b>\xE1\x9E\x80<" + repeated("\xE1\x9F\x87", 70) + "</b>",
        // Signs after an emoji, past the cluster's bound.
        "<b>\xF0\x9F\x98\x87" + repeated("\xE1\x9F\x87", 36) + "</b>",
        // The zero-width space every 64th cluster gets falls after an
        // isolate, before a letter of another script: rebuilt again, it
        // starts a run of its own, which the budget counted the first time.
        repeated("\xD8\xA8\xE2\x81\xA6x\xE2\x81\xA9", 40),
        // The zero-width spaces of a paragraph, added once it is read, take
        // the budget past its end only at a tag after its last character:
        // the markup ends before that tag.
        repeated("\xD8\xA8\xE2\x81\xA6x\xE2\x81\xA9", 26) + repeated("y", 29) + "an=2>hab<b></b>",
        // Elements opened after a paragraph's last character, past a space.
        "<b>" + repeated("\xF0\x9F\x98\x80", 59) + "\xED\xA0\xBD\xED\xA0\xBD<a=\"" + repeated("<b>", 11),
        // Signs after a table that ends a paragraph of Latin letters: they
        // start a paragraph of their own, a Khmer run to Qt's finder in
        // which each is a cluster, and each 64th gets a zero-width space.
        "<table><tr><td>ep</td></tr></table>" + repeated("\xE1\x9F\x87", 70),
        "<p>ep</p>" + repeated("\xE1\x9F\x87", 70) + "<br>" + repeated("\xE1\x9F\x87", 70),
        // The same after a line of preformatted text: every line is a paragraph.
        "<pre>ep\n" + repeated("\xE1\x9F\x87", 70) + "\nx</pre>",
        // A link whose address reads like a style attribute.
        "<a href=\"https://x style=\">a:2000px</a><font color=\"red\">y</font>",
    };
}
