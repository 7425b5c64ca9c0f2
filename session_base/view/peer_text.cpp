#include "session_base/view/peer_text.h"

#include <QLabel>
#include <QSet>
#include <QTextDocument>

#include <utility>
#include <vector>

namespace {

// Elements that only format: kept, with their allowed attributes.
const QSet<QString>& formatting_elements()
{
    static const QSet<QString> kElements = {
        "a",  "address", "b",    "big",   "blockquote", "body",  "br", "caption", "center", "cite",
        "code", "dd",    "del",  "dfn",   "div",        "dl",    "dt", "em",      "font",   "h1",
        "h2", "h3",      "h4",   "h5",    "h6",         "hr",    "html", "i",     "ins",    "kbd",
        "li", "nobr",    "ol",   "p",     "pre",        "q",     "s",  "samp",    "small",  "span",
        "strike", "strong", "sub", "sup", "table",      "tbody", "td", "tfoot",   "th",     "thead",
        "tr", "tt",      "u",    "ul",    "var"};
    return kElements;
}

// Elements whose content is no text to show: dropped with it.
const QSet<QString>& elements_dropped_whole()
{
    static const QSet<QString> kElements = {"head",   "style", "script", "title", "object", "embed",
                                            "iframe", "svg",   "math",   "applet", "template"};
    return kElements;
}

// Attributes that only format. "src", "background" and the like are absent.
const QSet<QString>& formatting_attributes()
{
    static const QSet<QString> kAttributes = {"align",  "bgcolor", "border", "cellpadding", "cellspacing",
                                              "color",  "colspan", "dir",    "face",        "height",
                                              "href",   "name",    "rowspan", "size",       "start",
                                              "style",  "type",    "valign", "value",       "width"};
    return kAttributes;
}

bool is_letter(QChar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_name_character(QChar c)
{
    return is_letter(c) || (c >= '0' && c <= '9');
}

// The length of a character reference ("&amp;", "&#60;", "&#x3c;") at i, else 0.
int reference_length(const QString& text, int i)
{
    int j = i + 1;
    if (j < text.size() && text[j] == '#') {
        ++j;
        const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
        if (hex)
            ++j;
        const int digits = j;
        while (j < text.size() && (hex ? text[j].isLetterOrNumber() : text[j].isDigit()) && j - digits < 8)
            ++j;
        if (j == digits)
            return 0;
    } else {
        const int letters = j;
        while (j < text.size() && is_name_character(text[j]) && j - letters < 32)
            ++j;
        if (j == letters)
            return 0;
    }
    return j < text.size() && text[j] == ';' ? j + 1 - i : 0;
}

// Text with '<', '>' and '"' escaped, and every '&' that starts no
// reference: the rebuilt markup holds no element it did not write itself.
QString escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == '<')
            out += QLatin1String("&lt;");
        else if (c == '>')
            out += QLatin1String("&gt;");
        else if (c == '"')
            out += QLatin1String("&quot;");
        else if (c == '&' && reference_length(text, i) == 0)
            out += QLatin1String("&amp;");
        else
            out += c;
    }
    return out;
}

// A style property naming a resource, or hiding what it names behind a
// reference or an escape, takes the whole attribute with it.
bool style_is_inert(const QString& style)
{
    const QString lower = style.toLower();
    for (const char* word : {"url", "image", "@", "\\", "&", "/*", "src", "import"})
        if (lower.contains(QLatin1String(word)))
            return false;
    return true;
}

bool link_is_inert(const QString& href)
{
    const QString lower = href.trimmed().toLower();
    return lower.startsWith("http://") || lower.startsWith("https://") || lower.startsWith("mailto:");
}

struct Tag
{
    bool closing = false;
    QString name;  // lower case
    std::vector<std::pair<QString, QString>> attributes;
    int end = 0;  // just past the '>'
};

// Reads the tag at text[i] == '<'; false when no tag starts there.
bool read_tag(const QString& text, int i, Tag& tag)
{
    int j = i + 1;
    if (j < text.size() && text[j] == '/') {
        tag.closing = true;
        ++j;
    }
    const int name = j;
    while (j < text.size() && is_name_character(text[j]))
        ++j;
    if (j == name || !is_letter(text[name]))
        return false;
    tag.name = text.mid(name, j - name).toLower();
    while (j < text.size()) {
        while (j < text.size() && (text[j].isSpace() || text[j] == '/'))
            ++j;
        if (j >= text.size())
            return false;
        if (text[j] == '>') {
            tag.end = j + 1;
            return true;
        }
        const int attribute = j;
        while (j < text.size() && !text[j].isSpace() && text[j] != '=' && text[j] != '>' && text[j] != '/')
            ++j;
        const QString key = text.mid(attribute, j - attribute).toLower();
        while (j < text.size() && text[j].isSpace())
            ++j;
        QString value;
        if (j < text.size() && text[j] == '=') {
            ++j;
            while (j < text.size() && text[j].isSpace())
                ++j;
            if (j < text.size() && (text[j] == '"' || text[j] == '\'')) {
                const int close = text.indexOf(text[j], j + 1);
                if (close < 0)
                    return false;
                value = text.mid(j + 1, close - j - 1);
                j = close + 1;
            } else {
                const int start = j;
                while (j < text.size() && !text[j].isSpace() && text[j] != '>')
                    ++j;
                value = text.mid(start, j - start);
            }
        }
        if (!key.isEmpty())
            tag.attributes.emplace_back(key, value);
    }
    return false;
}

QString rebuilt(const Tag& tag)
{
    if (tag.closing)
        return "</" + tag.name + ">";
    QString out = "<" + tag.name;
    for (const auto& [key, value] : tag.attributes) {
        if (!formatting_attributes().contains(key))
            continue;
        if (key == "style" && !style_is_inert(value))
            continue;
        if (key == "href" && (tag.name != "a" || !link_is_inert(value)))
            continue;
        out += " " + key + "=\"" + escaped(value) + "\"";
    }
    return out + ">";
}

// Position just past the end tag of `name` from i on, or the end of the text.
int past_end_tag(const QString& text, int i, const QString& name)
{
    const int at = text.indexOf("</" + name, i, Qt::CaseInsensitive);
    if (at < 0)
        return int(text.size());
    const int close = text.indexOf('>', at);
    return close < 0 ? int(text.size()) : close + 1;
}

// Position just past the markup declaration, comment or instruction at i.
int past_declaration(const QString& text, int i)
{
    const bool comment = text.mid(i, 4) == QLatin1String("<!--");
    const int close = comment ? text.indexOf(QLatin1String("-->"), i + 4) : text.indexOf('>', i);
    if (close < 0)
        return int(text.size());
    return close + (comment ? 3 : 1);
}

}  // namespace

QString inert_markup(const QString& text)
{
    QString out;
    out.reserve(text.size());
    int i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c != '<') {
            const int next = text.indexOf('<', i);
            const int end = next < 0 ? int(text.size()) : next;
            out += escaped(text.mid(i, end - i));
            i = end;
            continue;
        }
        if (i + 1 < text.size() && (text[i + 1] == '!' || text[i + 1] == '?')) {
            i = past_declaration(text, i);
            continue;
        }
        Tag tag;
        if (!read_tag(text, i, tag)) {
            out += QLatin1String("&lt;");
            ++i;
            continue;
        }
        i = tag.end;
        if (elements_dropped_whole().contains(tag.name)) {
            if (!tag.closing)
                i = past_end_tag(text, i, tag.name);
            continue;
        }
        if (formatting_elements().contains(tag.name))
            out += rebuilt(tag);
    }
    // Views that tell markup from plain text by its first element must
    // still see markup when the first element was one that went.
    if (Qt::mightBeRichText(text) && !Qt::mightBeRichText(out))
        out = "<span>" + out + "</span>";
    return out;
}

QString inert_peer_text(const QString& text)
{
    return Qt::mightBeRichText(text) ? inert_markup(text) : text;
}

void show_peer_text(QLabel& label, const QString& text)
{
    const bool rich = Qt::mightBeRichText(text);
    label.setTextFormat(rich ? Qt::RichText : Qt::PlainText);
    label.setText(rich ? inert_markup(text) : text);
}
