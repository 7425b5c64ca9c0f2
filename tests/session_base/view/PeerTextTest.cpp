// Broker text in the shared widget status line (error dialogs show theirs
// as plain text): its formatting is shown, but
// nothing it names is read, neither a local picture nor a style sheet nor a
// FIFO that would block the GUI thread for good.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <limits>

#include "PeerResources.h"
#include "ViewTestSupport.h"
#include "session_base/view/impls/qt/StatusInteraction_Qt.h"
#include "session_base/log/ClientLog.h"
#include "session_base/view/peer_markup_tags.h"
#include "session_base/view/peer_text.h"

namespace
{
class PeerTextTest : public ::testing::Test
{
protected:
    view_test::TemporaryHome home;
    view_test::Arguments args;
    QApplication app{args.argc, args.argv};
    view_test::PeerResources resources{home.path()};

    // What the user sees of a label: its size, its pixels, its markup.
    void expectShownWithoutResources(QLabel& label, const QString& keptMarkup)
    {
        label.adjustSize();
        EXPECT_LT(label.sizeHint().height(), view_test::PeerResources::kMaxTextHeight);
        EXPECT_FALSE(view_test::PeerResources::showsThePicture(label.grab().toImage()));
        EXPECT_TRUE(view_test::PeerResources::asRead(label.text()).contains(keptMarkup)) << label.text().toStdString();
        EXPECT_FALSE(resources.fifoWasOpened());
    }
};

TEST_F(PeerTextTest, TheStatusLineShowsBrokerMarkupWithoutReadingWhatItNames)
{
    StatusInteraction_Qt status("Halvane Vorix Client");
    for (const auto& row : resources.hostileTexts()) {
        SCOPED_TRACE(row.name);
        status.set_my_status_text(row.text.toStdString(), "broker");
        expectShownWithoutResources(*status.findChild<QLabel*>("status_message_label"), row.keptMarkup);
    }
}

TEST_F(PeerTextTest, PlainTextStaysPlainAndFormattingIsRebuiltAsWritten)
{
    struct Row
    {
        const char* text;
        const char* shown;
    };
    const Row rows[] = {
        {"Fees: 5 < 10 > 2", "Fees: 5 < 10 > 2"},
        // Qt takes "< b and a >" for a bold element: shown as written.
        {"Use a < b and a > c", "Use a &lt; b and a &gt; c"},
        {"Line one\n<img src=\"/dev/zero\">", "Line one\n<img src=\"/dev/zero\">"},
        {"<b>Bold</b> &amp; <font color=\"#ff0000\" size=\"4\">red</font><br>next",
         "<b>Bold</b> &amp; <font color=\"#ff0000\" size=\"4\">red</font><br>next"},
        {"<p align=center onclick=x>Centred</p>", "<p align=\"center\">Centred</p>"},
        {"<a href=\"https://example.com/terms\">terms</a> <a href=\"file:///etc/passwd\">x</a>",
         "<a href=\"https://example.com/terms\">terms</a> <a>x</a>"},
        {"<b>1 < 2 & 3</b><!-- <img src=x> -->", "<b>1 &lt; 2 &amp; 3</b>"},
        {"<img src=\"/dev/zero\">Terms", "<span>Terms</span>"},
        {"<html><head><title>T</title><style>p{}</style></head><body background=\"x.png\">Terms</body></html>",
         "<html><body>Terms</body></html>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(inert_peer_text(QString::fromUtf8(row.text)).toStdString(), row.shown);
    }
}
}  // namespace

// ------------------------------------------------------------------ bounds of what is shown

namespace
{
using namespace peer_text_bounds;

QString repeated(const QString& part, qsizetype times)
{
    QString text;
    text.reserve(part.size() * times);
    for (qsizetype i = 0; i < times; ++i)
        text += part;
    return text;
}

// What the rebuilt markup asks of a layout: how deep its elements and its
// tables nest, and the widest span of a cell.
struct Shape
{
    int deepest = 0;
    int deepestTables = 0;
    int widestSpan = 0;
    int cells = 0;
};

Shape shape_of(const QString& markup)
{
    Shape shape;
    QStringList open;
    int tables = 0;
    qsizetype i = 0;
    while ((i = markup.indexOf('<', i)) >= 0) {
        const qsizetype end = markup.indexOf('>', i);
        const QString tag = markup.mid(i + 1, end - i - 1);
        i = end + 1;
        const QString name = tag.section(' ', 0, 0);
        if (name.startsWith('/')) {
            EXPECT_EQ(open.takeLast(), name.mid(1)) << "closed out of order";
            tables -= name == "/table" ? 1 : 0;
            continue;
        }
        if (name == "br" || name == "hr")
            continue;
        open << name;
        tables += name == "table" ? 1 : 0;
        shape.cells += name == "td" ? 1 : 0;
        shape.deepest = std::max(shape.deepest, int(open.size()));
        shape.deepestTables = std::max(shape.deepestTables, tables);
        for (const QString& key : {QStringLiteral("colspan=\""), QStringLiteral("rowspan=\"")}) {
            const qsizetype at = tag.indexOf(key);
            if (at >= 0)
                shape.widestSpan = std::max(shape.widestSpan, tag.mid(at + key.size()).section('"', 0, 0).toInt());
        }
    }
    EXPECT_TRUE(open.isEmpty()) << "left open: " << open.join(' ').toStdString();
    return shape;
}

std::vector<std::string>& logged()
{
    static std::vector<std::string> lines;
    return lines;
}

class PeerTextBoundsTest : public ::testing::Test
{
protected:
    PeerTextBoundsTest()
    {
        logged().clear();
        set_client_log_sink([](uint32_t, uint32_t, int32_t, const char* line) { logged().emplace_back(line); });
    }
    ~PeerTextBoundsTest() override { set_client_log_sink(nullptr); }

    static bool wasLogged(const std::string& part)
    {
        return std::any_of(logged().begin(), logged().end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }
};
}  // namespace

TEST_F(PeerTextBoundsTest, DeepNestingAndWideSpansAreDroppedToTheirBoundsAndTheTextStays)
{
    struct Row
    {
        const char* name;
        QString text;
        int deepest;
        int deepestTables;
        int widestSpan;
        const char* kept;
    };
    const Row rows[] = {
        {"lists 10,000 deep", "<b>Notice</b> " + repeated("<ul><li>", 10000) + "end", kMaxNesting, 0, 0, "end"},
        {"tables 32 deep", "<b>Notice</b> " + repeated("<table><tr><td>", 32) + "x", 9, kMaxTableNesting, 0, "x"},
        {"blockquotes 5,000 deep", repeated("<blockquote>", 5000) + "quoted", kMaxNesting, 0, 0, "quoted"},
        {"bold 5,000 deep", repeated("<b>", 5000) + "bold" + repeated("</b>", 5000) + "<i>after</i>", kMaxNesting,
         0, 0, "</b><i>after</i>"},
        {"200 wide spans",
         "<b>Notice</b> <table><tr>" + repeated("<td colspan=\"65535\">x</td>", 200) + "</tr></table>", 3, 1,
         kMaxTableColumns, "<td colspan=\"64\">x</td>"},
        {"tall spans", "<table><tr><td rowspan=\"65535\">a</td><td rowspan='2'>b</td></tr></table>", 3, 1,
         kMaxRowSpan, "<td rowspan=\"2\">b</td>"},
        // Each cell goes right of the columns earlier rows still span: the
        // later cells' spans shrink so the last still ends at column 64.
        {"spans pushed by rows above",
         "<table><tr><td rowspan=\"9\" colspan=\"60\">a</td></tr><tr><td colspan=\"9\">b</td><td>c</td></tr></table>",
         3, 1, 60, "<td colspan=\"4\">b</td>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RebuiltMarkup rebuilt = rebuild_markup(row.text);
        const Shape shape = shape_of(rebuilt.markup);
        EXPECT_EQ(shape.deepest, row.deepest);
        EXPECT_EQ(shape.deepestTables, row.deepestTables);
        EXPECT_EQ(shape.widestSpan, row.widestSpan);
        EXPECT_TRUE(rebuilt.markup.contains(row.kept)) << rebuilt.markup.left(2000).toStdString();
        EXPECT_TRUE(rebuilt.simplified);
        EXPECT_EQ(rebuilt.cutAt, -1);
        EXPECT_EQ(rebuild_markup(rebuilt.markup).markup, rebuilt.markup);
    }
}

TEST_F(PeerTextBoundsTest, MarkupWithinTheBoundsKeepsItsShapeAndTagsLeftOpenAreClosedWhereHtmlClosesThem)
{
    struct Row
    {
        const char* text;
        const char* shown;
    };
    const Row rows[] = {
        {"<table border=\"1\"><tr><td colspan=\"2\">a</td></tr><tr><td>b</td><td>c</td></tr></table>",
         "<table border=\"1\"><tr><td colspan=\"2\">a</td></tr><tr><td>b</td><td>c</td></tr></table>"},
        {"<ul><li>one<li>two<ul><li>inner</ul></ul>",
         "<ul><li>one</li><li>two<ul><li>inner</li></ul></li></ul>"},
        {"<p>one<p>two<div>three</div>", "<p>one</p><p>two</p><div>three</div>"},
        {"<table><tr><td>a<td>b<tr><td>c</table>",
         "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>"},
        {"<dl><dt>term<dd>meaning<dt>next</dl>", "<dl><dt>term</dt><dd>meaning</dd><dt>next</dt></dl>"},
        {"<b>bold <i>both</b> italic</i>", "<b>bold <i>both</i></b> italic"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const RebuiltMarkup rebuilt = rebuild_markup(QString::fromUtf8(row.text));
        EXPECT_EQ(rebuilt.markup.toStdString(), row.shown);
        EXPECT_FALSE(rebuilt.simplified);
    }
}

TEST_F(PeerTextBoundsTest, LongTextIsShortenedWithANoteThatSaysHowMuchIsNotShownAndALogLine)
{
    struct Row
    {
        const char* name;
        QString text;
        bool rich;
        bool cut;
    };
    const Row rows[] = {
        {"10 MB of bold text", repeated("<b>x</b>", 10 * 1024 * 1024 / 8), true, true},
        {"10 MB of plain words", repeated("Use this desktop for work only. ", 10 * 1024 * 1024 / 32), false, true},
        {"one plain word of 1 MB", repeated("x", 1024 * 1024), false, true},
        {"100 KB of paragraphs",
         repeated("<p>Use <b>this</b> desktop for <i>work</i> only. Keep your password secret.</p>\n", 1300), true,
         false},
        {"100 KB of plain lines", repeated("Use this desktop for work only.\n", 3200), false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        logged().clear();
        const ShownPeerText shown = shown_peer_text(row.text);
        EXPECT_EQ(shown.rich, row.rich);
        EXPECT_EQ(Qt::mightBeRichText(shown.text), row.rich);
        const QString note = QString("(%1 more characters not shown)").arg(shown.notShown);
        if (!row.cut) {
            EXPECT_EQ(shown.notShown, 0);
            EXPECT_FALSE(shown.text.contains("characters not shown"));
            EXPECT_TRUE(logged().empty());
            continue;
        }
        EXPECT_GT(shown.notShown, 0);
        EXPECT_TRUE(shown.text.contains(note)) << shown.text.right(200).toStdString();
        EXPECT_TRUE(wasLogged("its last " + std::to_string(shown.notShown) + " characters are not shown"));
        if (row.rich) {
            const RebuiltMarkup rebuilt = rebuild_markup(row.text);
            EXPECT_LE(rebuilt.cost, kMarkupBudget);
            EXPECT_EQ(shown.notShown, row.text.size() - rebuilt.cutAt);
            // The markup stops before a whole element, and says so last.
            EXPECT_TRUE(row.text.mid(rebuilt.cutAt).startsWith("<b>"));
            EXPECT_TRUE(shown.text.endsWith(note.toHtmlEscaped() + "</i></p>"));
        } else {
            EXPECT_EQ(shown.notShown, row.text.size() - kMaxPlainText);
            EXPECT_TRUE(shown.text.endsWith("\n\n… " + note));
        }
    }
}

// The layout shapes every run of one script and direction, and every tab,
// apart: a text that changes at every character is shortened by its runs
// long before its characters reach their bound; text in one script, with
// its spaces, punctuation and numbers, is not.
TEST_F(PeerTextBoundsTest, TextThatChangesScriptDirectionOrTabAtEveryCharacterIsShortenedByItsRuns)
{
    const QString scripts = QString::fromUtf8("a\xCE\xB1\xD0\xB4\xD7\x90\xD8\xA8\xD4\xB1\xE0\xB8\x81\xE4\xB8\xAD\xEA\xB0\x80\xE1\x83\x90");
    const QString hebrew = QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");
    struct Row
    {
        const char* name;
        QString text;
        bool cut;
    };
    // Some 200,000 characters: within the characters plain text shows.
    const auto text = [](const QString& part) { return repeated(part, 200 * 1000 / part.size()); };
    const QString words = (hebrew + " ").repeated(8);
    const Row rows[] = {
        {"Latin and Hebrew alternating", text(QString("a") + QChar(0x5D0)), true},
        {"a cycle of ten scripts", text(scripts), true},
        {"x and a tab", text("x\t"), true},
        {"Hebrew and a digit", text(hebrew.left(1) + "1"), true},
        {"isolates opened and closed", text(QString(QChar(0x2067)) + "x" + QChar(0x2069)), true},
        // Every 64th cluster gets a zero-width space, here always after an
        // isolate and before a letter of another script: rebuilt again, the
        // space starts a run there and the letter one more.
        {"rich, Arabic and Latin between isolates",
         "<b>Notice</b> " + text(QString(QChar(0x628)) + QChar(0x2066) + "x" + QChar(0x2069)), true},
        {"rich, Latin and Hebrew", "<b>Notice</b> " + text(QString("a") + QChar(0x5D0)), true},
        {"rich, tabs in preformatted text", "<b>Notice</b> <pre>" + text("x\t") + "</pre>", true},
        {"rich, tabs outside preformatted text", "<b>Notice</b> " + text("x\t"), false},
        {"English with numbers", text("Room 12, floor 3: lock it. "), false},
        {"Hebrew words, an English one and a number now and then", text(words + "desktop, " + words + "12. "),
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        logged().clear();
        ASSERT_LT(row.text.size(), kMarkupBudget);
        const ShownPeerText shown = shown_peer_text(row.text);
        const QString note = QString("(%1 more characters not shown)").arg(shown.notShown);
        if (!row.cut) {
            EXPECT_EQ(shown.notShown, 0);
            EXPECT_FALSE(shown.text.contains("characters not shown"));
            continue;
        }
        EXPECT_TRUE(shown.text.contains(note.toHtmlEscaped())) << shown.text.right(200).toStdString();
        EXPECT_TRUE(wasLogged("its last " + std::to_string(shown.notShown) + " characters are not shown"));
        if (shown.rich) {
            const RebuiltMarkup rebuilt = rebuild_markup(row.text);
            EXPECT_LE(rebuilt.cost, kMarkupBudget);
            EXPECT_EQ(rebuild_markup(rebuilt.markup).markup, rebuilt.markup);
            // Every character but the first starts a run of its own (a
            // zero-width space added between clusters starts one only
            // after a tab or a direction control).
            EXPECT_LT(QString(rebuilt.markup).remove(QChar(0x200B)).size(), kMarkupBudget / (1 + kRunCost) + 64);
        } else {
            EXPECT_EQ(shown.notShown, row.text.size() - (1 + (kMaxPlainText - 1) / (1 + kRunCost)));
        }
    }
}

// The escapes the rebuild writes for '<', '>', '&' and '"' start no run
// where the characters they stand for started none: text cut by the budget
// is cut at the same place when rebuilt again.
TEST_F(PeerTextBoundsTest, EscapedCharactersBetweenLettersOfAnotherScriptStartNoRun)
{
    const QString text = "<b>Notice</b> " + repeated(QString::fromUtf8("\xD0\xB4<\xD0\xB4>\xD0\xB4&\xD0\xB4\"\xD0\xB4 "), 40000);
    const RebuiltMarkup rebuilt = rebuild_markup(text);
    ASSERT_GE(rebuilt.cutAt, 0);
    EXPECT_EQ(rebuild_markup(rebuilt.markup).markup, rebuilt.markup);
}

TEST_F(PeerTextBoundsTest, RunsWithoutABreakGetAZeroWidthSpaceAndTheTextIsOtherwiseUnchanged)
{
    const QChar space(0x200B);
    for (const bool rich : {false, true}) {
        SCOPED_TRACE(rich ? "rich" : "plain");
        const QString word = repeated("x", 1000);
        const QString shown = inert_peer_text(rich ? "<b>" + word + "</b> short words stay" : word + " short words stay");
        QString without = shown;
        without.remove(space);
        EXPECT_EQ(without, rich ? "<b>" + word + "</b> short words stay" : word + " short words stay");
        EXPECT_EQ(shown.count(space), (1000 - 1) / kMaxUnbrokenRun);
        for (const QString& run : shown.split(QRegularExpression(QString("[ ") + space + "]")))
            EXPECT_LE(run.size(), kMaxUnbrokenRun + (rich ? 7 : 0));
        EXPECT_EQ(inert_peer_text(shown), shown);
    }
}

// The rebuild reads each character a bounded number of times, however the
// input leaves tags, quotes, comments or elements unended.
TEST_F(PeerTextBoundsTest, RebuildingTakesStepsInProportionToTheInput)
{
    const QString shapes[] = {"<a ",        "<a b=\"",     "<a b='",       "<a b=c ",   "<b x=\"1\" ",
                              "<style>",    "<!--",        "<!x",          "&#",        "<ul><li>",
                              "<table><tr><td>", "<td colspan=\"9\" rowspan=\"9\">", "<b>", "</b>", "<a\"<"};
    for (const QString& shape : shapes) {
        SCOPED_TRACE(shape.toStdString());
        const QString small = "<b>x</b>" + repeated(shape, 4000 / shape.size());
        const QString large = "<b>x</b>" + repeated(shape, 16000 / shape.size());
        const RebuiltMarkup few = rebuild_markup(small, std::numeric_limits<qsizetype>::max() / 4);
        const RebuiltMarkup many = rebuild_markup(large, std::numeric_limits<qsizetype>::max() / 4);
        EXPECT_LE(many.steps, RebuiltMarkup::kMaxStepsPerCharacter * large.size());
        EXPECT_LE(double(many.steps) / few.steps, 4.5) << few.steps << " then " << many.steps;
    }
}

// Lengths a page cannot show once made the widget view's layout run for
// ever: each kept length stays within its bound, or its declaration goes.
TEST_F(PeerTextBoundsTest, LengthsPastWhatAPageShowsGoAndTheRestStays)
{
    struct Row
    {
        const char* text;
        const char* shown;
    };
    const Row rows[] = {
        {"<p style=\"margin-bottom:20000000px\">x</p>", "<p>x</p>"},
        {"<div style=\"color:red; margin-top:99999px;font-weight:700\">x</div>",
         "<div style=\"color:red;font-weight:700\">x</div>"},
        {"<h1 style=\"margin-top:2cm;margin-bottom:1e9px\">x</h1>", "<h1 style=\"margin-top:2cm\">x</h1>"},
        {"<li style=\"margin-top:-5000000pt\">x</li>", "<li>x</li>"},
        {"<p style=\"line-height:20000000px\">x</p>", "<p>x</p>"},
        {"<p style=\"line-height:100000000%\">x</p><p style=\"line-height:150%\">y</p>",
         "<p>x</p><p style=\"line-height:150%\">y</p>"},
        {"<span style=\"font-size:900px\">a</span><span style=\"font-size:2em\">b</span><span "
         "style=\"font-size:12pt\">c</span>",
         "<span>a</span><span>b</span><span style=\"font-size:12pt\">c</span>"},
        {"<table width=\"100%\" height=\"99999\" cellpadding=\"5000\" border=\"1\"><tr><td width=\"200%\">x</td></tr>"
         "</table>",
         "<table width=\"100%\" border=\"1\"><tr><td>x</td></tr></table>"},
        // A length attribute holds one length: the toolkit reads a leading
        // number out of more, which no bound then sees as written.
        {"<table width=\"100 %le\" cellpadding=\"9<b>x</b>\" border=\" 2px \"><tr><td height=\"12><tr>\">x</td></tr>"
         "</table>",
         "<table border=\" 2px \"><tr><td>x</td></tr></table>"},
        {"<font size=\"+99\">a</font><font size=\"-1\">b</font>", "<font>a</font><font size=\"-1\">b</font>"},
        {"<p style=\"-qt-block-indent:100000\">x</p><p style=\"margin-left:12px;-qt-block-indent:1\">y</p>",
         "<p>x</p><p style=\"margin-left:12px;-qt-block-indent:1\">y</p>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const RebuiltMarkup rebuilt = rebuild_markup(QString::fromUtf8(row.text));
        EXPECT_EQ(rebuilt.markup.toStdString(), row.shown);
        EXPECT_TRUE(rebuilt.simplified);
        EXPECT_EQ(rebuild_markup(rebuilt.markup).markup, rebuilt.markup);
    }
    // Kept lengths cost the budget: a thousand paragraphs a page high each
    // cost far more than the same paragraphs without them.
    const QString tall = repeated("<p style=\"margin-bottom:1000px\">x</p>", 1000);
    const QString flat = repeated("<p style=\"color:red\">x</p>", 1000);
    EXPECT_GT(rebuild_markup(tall).cost, rebuild_markup(flat).cost + 1000 * 1000 / kLengthPixelsPerCost / 2);
}

// Runs are broken between grapheme clusters only, counted in clusters;
// no-break spaces are no break; marks past a cluster's bound and isolates
// past theirs go, and the rebuild says so.
TEST_F(PeerTextBoundsTest, BreaksFallBetweenClustersAndClustersAndIsolatesKeepTheirBounds)
{
    const QChar zwsp(0x200B);
    const QString accented = repeated(QString("e") + QChar(0x301), 200);
    const QString nbspWords = repeated(QString("word") + QChar(0xA0), 100);
    const QString flags = repeated(QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"), 100);
    for (const bool rich : {false, true}) {
        SCOPED_TRACE(rich ? "rich" : "plain");
        const auto shown = [&](const QString& text) { return inert_peer_text(rich ? "<b>" + text + "</b>" : text); };
        // Clusters of two characters: a break every 64 clusters, never before a mark.
        const QString e = shown(accented);
        EXPECT_EQ(e.count(zwsp), (200 - 1) / kMaxUnbrokenRun);
        EXPECT_FALSE(e.contains(QString(zwsp) + QChar(0x301)));
        // Flags are pairs of regional indicators: never split.
        const QString f = shown(flags);
        EXPECT_EQ(f.count(zwsp), (100 - 1) / kMaxUnbrokenRun);
        for (qsizetype at = f.indexOf(zwsp); at >= 0; at = f.indexOf(zwsp, at + 1))
            EXPECT_EQ(QStringView(f).mid(0, at).count(QString::fromUtf8("\xF0\x9F\x87\xA9")),
                      QStringView(f).mid(0, at).count(QString::fromUtf8("\xF0\x9F\x87\xAA")));
        // Words joined by no-break spaces are one run.
        EXPECT_EQ(shown(nbspWords).count(zwsp), (500 - 1) / kMaxUnbrokenRun);
        // A base with 10,000 marks keeps kMaxClusterLength - 1 of them.
        const QString marks = shown("x" + repeated(QString(QChar(0x301)), 10000) + " after");
        EXPECT_EQ(marks.count(QChar(0x301)), kMaxClusterLength - 1);
        EXPECT_TRUE(marks.contains(" after"));
        // Unclosed isolates: kMaxOpenIsolates stay in a paragraph; closed ones all do.
        const QString isolates = shown(repeated(QString(QChar(0x2068)) + "x", 100) + (rich ? "<p>" : "\n") +
                                       repeated(QString(QChar(0x2068)) + "y" + QChar(0x2069), 100));
        EXPECT_EQ(isolates.count(QChar(0x2068)), kMaxOpenIsolates + 100);
    }
    const RebuiltMarkup rebuilt = rebuild_markup("<b>x" + repeated(QString(QChar(0x301)), 100) + "</b>");
    EXPECT_TRUE(rebuilt.simplified);
    // Khmer signs after an emoji, which has no script: the paragraph is a
    // Khmer run to Qt's finder, and signs go exactly where its cluster is
    // longer than the bound; rebuilt again, the same signs stay.
    const QString emojiAndSigns = QString::fromUtf8("\xF0\x9F\x98\x87") + repeated(QString(QChar(0x17C7)), 36);
    const RebuiltMarkup signs = rebuild_markup("<b>" + emojiAndSigns + "</b>");
    QTextBoundaryFinder signClusters(QTextBoundaryFinder::Grapheme, emojiAndSigns);
    qsizetype longest = 0;
    for (qsizetype start = 0, end = signClusters.toNextBoundary(); end > 0;
         start = end, end = signClusters.toNextBoundary())
        longest = std::max(longest, end - start);
    EXPECT_EQ(signs.simplified, longest > kMaxClusterLength);
    EXPECT_EQ(rebuild_markup(signs.markup).markup, signs.markup);
}

// A tag that goes (or a comment) leaves the text on either side of it one
// run: flags are paired and emoji joined across it as shown, so its breaks
// split no cluster of what Qt shows, and rebuilding the markup again, with
// the gap gone, breaks it where it was broken.
TEST_F(PeerTextBoundsTest, ClustersJoinedAcrossADroppedTagAreNotSplitAndRebuildingAgainChangesNothing)
{
    const QString de = QString::fromUtf8("\xF0\x9F\x87\xA9");  // regional indicators D and E
    const QString ee = QString::fromUtf8("\xF0\x9F\x87\xAA");
    const QString thumb = QString::fromUtf8("\xF0\x9F\x91\x8D");
    const QString zwj(QChar(0x200D));
    const QString khmerSign(QChar(0x17C7));  // a spacing mark
    const QString khmerLetter(QChar(0x1780));
    struct Case
    {
        const char* name;
        QString before;
        QString after;
    };
    const Case cases[] = {
        {"odd flags, then more", repeated(de, 3), repeated(ee + de, 100)},
        {"a flag's halves", repeated(de + ee, 40) + de, ee + repeated(de + ee, 40)},
        {"an emoji sequence", repeated("x", 63) + thumb, zwj + thumb + repeated("x", 10)},
        // A Khmer sign after characters of no script belongs to the Latin
        // run before them, where it joins its base: shown alone with them,
        // it would start a Khmer run, where it starts a cluster, and no
        // flag would be a pair.
        {"a sign in a Latin run", "a" + repeated("1", 63), khmerSign + repeated("2", 10)},
        {"flags after a sign in a Latin run", "a111", khmerSign + repeated(de + ee, 70)},
        // Escaped, a '<' is still a sign of no script in the Khmer run, and
        // each sign after it a cluster of its own: rebuilt again, the
        // escape does not start a Latin run that joins the signs.
        {"signs after a '<' in a Khmer run", khmerLetter + "<", repeated(khmerSign, 70)},
    };
    for (const Case& row : cases) {
        for (const char* gap : {"<td>", "<!-- note -->", "<img src=\"x\">"}) {
            SCOPED_TRACE(std::string(row.name) + " around " + gap);
            const RebuiltMarkup once = rebuild_markup("<b>" + row.before + gap + row.after + "</b>");
            EXPECT_EQ(rebuild_markup(once.markup).markup, once.markup);
            QTextDocument document;
            document.setHtml(once.markup);
            const QString shown = document.toPlainText();
            QString without = shown;
            without.remove(QChar(0x200B));
            ASSERT_EQ(without, row.before + row.after);
            ASSERT_TRUE(shown.contains(QChar(0x200B)));
            QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, without);
            qsizetype removed = 0;
            for (qsizetype at = shown.indexOf(QChar(0x200B)); at >= 0; at = shown.indexOf(QChar(0x200B), at + 1)) {
                clusters.setPosition(at - removed++);
                EXPECT_TRUE(clusters.isAtBoundary()) << "a break at " << at;
            }
        }
    }
}

// Inside a list item every line of preformatted text would be numbered
// again by looking through all the list's paragraphs: its lines become line
// breaks there, and cost what a line break costs everywhere.
TEST_F(PeerTextBoundsTest, PreformattedLinesInAListItemBecomeLineBreaks)
{
    EXPECT_EQ(rebuild_markup("<ul><li><pre>a\nb</pre></li></ul><pre>c\nd</pre>").markup,
              "<ul><li><pre>a<br>b</pre></li></ul><pre>c\nd</pre>");
    const RebuiltMarkup lines = rebuild_markup("<ul><li><pre>" + repeated("x\n", 64000) + "</pre></li></ul>");
    EXPECT_GE(lines.cutAt, 0);
    EXPECT_LT(lines.markup.count("<br>"), kMarkupBudget / kElementCost);
}

TEST_F(PeerTextBoundsTest, ADesktopNameIsShownWithinItsBoundAndTheLogSaysSo)
{
    EXPECT_EQ(shown_peer_name("Finance desktop"), "Finance desktop");
    const QString name = repeated(QString("a") + QChar(0x5D0), 1024 * 1024);
    const QString shown = shown_peer_name(name);
    EXPECT_EQ(shown.size(), kMaxNameLength + kMaxNameLength / kMaxUnbrokenRun - 1 + 1);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_TRUE(wasLogged("A desktop name of 2097152 characters is shown shortened"));
}

// What a user copies of shown plain text is the peer's text.
TEST_F(PeerTextBoundsTest, CopyingShownPlainTextGivesThePeersText)
{
    const QString text = "see " + repeated("x", 300) + " and " + repeated(QString("e") + QChar(0x301), 100);
    const QString shown = plain_peer_text(text);
    ASSERT_NE(shown, text);
    EXPECT_EQ(copied_peer_text(text, shown, 0, shown.size()), text);
    const qsizetype from = shown.indexOf(" and");
    EXPECT_EQ(copied_peer_text(text, shown, from, shown.size() - from), text.mid(text.indexOf(" and")));
}

namespace
{
// The paragraphs a layout gets of shown peer text: the blocks of a document
// made of it, as a label makes one.
QStringList paragraphs_of(const QString& shown, bool rich)
{
    QTextDocument document;
    if (rich)
        document.setHtml(shown);
    else
        document.setPlainText(shown);
    QStringList paragraphs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        paragraphs << block.text();
    return paragraphs;
}

bool breaks_a_line(QChar c)
{
    return (c.isSpace() && c != QChar(0xA0) && c != QChar(0x2007) && c != QChar(0x202F)) || c == QChar(0x200B);
}
}  // namespace

// The clusters of what is shown, held against Qt's finder over each
// paragraph as the layout gets it: none longer than its bound, no more than
// kMaxUnbrokenRun of them without a break, and where no cluster was cut, a
// zero-width space only between two clusters of the text without them and
// no more of them than the runs need.
TEST_F(PeerTextBoundsTest, ShownClustersAreThoseOfQtsFinderOverEachParagraph)
{
    const auto u = [](const char* utf8) { return QString::fromUtf8(utf8); };
    const QString flag = u("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
    struct Row
    {
        const char* name;
        QString text;
        bool cutsClusters;
    };
    const Row rows[] = {
        {"accented letters", repeated(u("e\xCC\x81"), 200), false},
        {"flags", repeated(flag, 100), false},
        {"odd flags, a dropped tag, more flags", repeated(u("\xF0\x9F\x87\xA9"), 3) + "<td>" + repeated(flag, 100),
         false},
        {"an emoji sequence around a comment",
         repeated("x", 63) + u("\xF0\x9F\x91\x8D<!-- -->\xE2\x80\x8D\xF0\x9F\x91\x8Dx") + repeated("y", 70), false},
        {"a Khmer sign after digits in a Latin run", "a" + repeated("1", 63) + "<td>" + u("\xE1\x9F\x87") +
                                                         repeated("2", 70), false},
        {"Khmer signs after a '<'", u("\xE1\x9E\x80<") + repeated(u("\xE1\x9F\x87"), 70), false},
        {"Khmer signs after an emoji", u("\xF0\x9F\x98\x87") + repeated(u("\xE1\x9F\x87"), 70), false},
        {"Devanagari signs after a consonant", u("\xE0\xA4\x95") + repeated(u("\xE0\xA4\xBE"), 100), false},
        {"words joined by no-break spaces", repeated(u("word\xC2\xA0"), 40) + repeated(u("a\xD7\x90"), 80), false},
        {"Arabic and Latin between isolates", repeated(u("\xD8\xA8\xE2\x81\xA6x\xE2\x81\xA9"), 40), false},
        {"marks past the bound", "x" + repeated(u("\xCC\x81"), 100) + repeated("y", 70), true},
        {"spacing marks past the bound", "x" + repeated(u("\xE0\xA4\xBE"), 100) + repeated("y", 70), true},
        {"joiners past the bound", "x" + repeated(u("\xE2\x80\x8D"), 100) + repeated("y", 70), true},
        {"Hangul jamo past the bound", "x" + repeated(u("\xE1\x84\x80"), 100) + repeated("y", 70), true},
        {"skin tones past the bound", u("\xF0\x9F\x91\x8B") + repeated(u("\xF0\x9F\x8F\xBD"), 100) + "y", true},
        {"a joiner at the bound, then emoji", u("\xF0\x9F\x91\x8D") + repeated(u("\xCC\x81"), 29) +
                                                  u("\xE2\x80\x8D") + repeated(u("\xF0\x9F\x91\x8D"), 100), true},
    };
    for (const Row& row : rows) {
        for (const bool rich : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (rich ? ", rich" : ", plain"));
            const ShownPeerText shown = shown_peer_text(rich ? "<b>" + row.text + "</b>" : row.text);
            for (const QString& paragraph : paragraphs_of(shown.text, shown.rich)) {
                QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, paragraph);
                int run = 0;
                for (qsizetype start = 0, end = clusters.toNextBoundary(); end > 0;
                     start = end, end = clusters.toNextBoundary()) {
                    // Qt's finder, in runs of a script it finds clusters of by
                    // syllables, puts a boundary between the halves of a
                    // surrogate pair; a character stays whole all the same.
                    if (end < paragraph.size() && paragraph[end].isLowSurrogate())
                        end = clusters.toNextBoundary();
                    EXPECT_LE(end - start, kMaxClusterLength) << "a cluster at " << start;
                    run = breaks_a_line(paragraph[start]) ? 0 : run + 1;
                    EXPECT_LE(run, kMaxUnbrokenRun) << "a run up to " << start;
                }
                if (row.cutsClusters)
                    continue;
                QString without = paragraph;
                without.remove(QChar(0x200B));
                QTextBoundaryFinder unbroken(QTextBoundaryFinder::Grapheme, without);
                qsizetype added = 0;
                for (qsizetype at = paragraph.indexOf(QChar(0x200B)); at >= 0;
                     at = paragraph.indexOf(QChar(0x200B), at + 1)) {
                    unbroken.setPosition(at - added++);
                    EXPECT_TRUE(unbroken.isAtBoundary()) << "a space inside a cluster at " << at;
                }
                // The fewest spaces that keep every run within its bound.
                qsizetype needed = 0;
                qsizetype clustersInRun = 0;
                unbroken.toStart();
                for (qsizetype start = 0, end = unbroken.toNextBoundary(); end > 0;
                     start = end, end = unbroken.toNextBoundary()) {
                    if (end < without.size() && without[end].isLowSurrogate())
                        end = unbroken.toNextBoundary();
                    if (breaks_a_line(without[start])) {
                        clustersInRun = 0;
                        continue;
                    }
                    if (++clustersInRun > kMaxUnbrokenRun) {
                        ++needed;
                        clustersInRun = 1;
                    }
                }
                EXPECT_EQ(added, needed);
            }
        }
    }
}

namespace
{
// The runs the layout draws apart on one line of `text`: a glyph run for
// each stretch of one font and direction, which the layout itemized apart.
qsizetype drawn_runs(const QString& text)
{
    QTextLayout layout(text, QFont("DejaVu Sans"));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    return layout.glyphRuns().size();
}

qsizetype estimated_runs(const QString& text)
{
    layout_cost::LayoutRunEstimate estimate;
    qsizetype runs = 1;
    for (const char32_t c : text.toUcs4())
        runs += estimate.startsRun(c) ? 1 : 0;
    return runs;
}
}  // namespace

// The run-cost estimate, held against what QTextLayout draws apart: it
// counts no fewer runs than the layout draws, and text of one script and
// direction, with its spaces, digits, marks and zero-width spaces, is one run
// to both.
TEST_F(PeerTextTest, TheRunEstimateCountsAtLeastTheRunsTheLayoutDraws)
{
    const auto u = [](const char* utf8) { return QString::fromUtf8(utf8); };
    struct Row
    {
        const char* name;
        QString text;
        bool oneRun;
    };
    const Row rows[] = {
        {"English", "Use this desktop, room 12, for work only.", true},
        {"marks and a spacing mark", u("e\xCC\x81t\xC3\xA9 x\xE0\xA4\xBEy"), true},
        {"zero-width spaces", u("long\xE2\x80\x8Bword\xE2\x80\x8B" "again"), true},
        {"Hebrew words", u("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D"), true},
        {"Latin and Hebrew alternating", u("a\xD7\x90" "b\xD7\x91" "c\xD7\x92" "d"), false},
        {"Hebrew with a number", u("\xD7\x90\xD7\x91 12 \xD7\x92"), false},
        {"Arabic and Latin between isolates",
         u("\xD8\xA8\xE2\x81\xA6x\xE2\x81\xA9\xD8\xA8\xE2\x81\xA6x\xE2\x81\xA9"), false},
        {"a cycle of scripts", u("a\xCE\xB1\xD0\xB4\xD7\x90\xD8\xA8\xD4\xB1\xE0\xB8\x81\xE4\xB8\xAD\xEA\xB0\x80"), false},
        {"tabs", "x\tx\tx\tx", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const qsizetype drawn = drawn_runs(row.text);
        EXPECT_GE(estimated_runs(row.text), drawn);
        if (row.oneRun) {
            EXPECT_EQ(drawn, 1);
            EXPECT_EQ(estimated_runs(row.text), 1);
        }
    }
}

// The zero-width spaces a paragraph gets once it is read cost the budget
// too, the tags after its last character included: the markup stays within
// the budget and reads the same when rebuilt again.
TEST_F(PeerTextBoundsTest, SpacesAddedToAParagraphKeepTheMarkupWithinItsBudget)
{
    const QString cycle = QString::fromUtf8("\xD8\xA8\xE2\x81\xA6x\xE2\x81\xA9");
    struct Row
    {
        int cycles;
        int letters;
        qsizetype budget;
    };
    for (const Row& row : {Row{11, 30, 300}, Row{12, 10, 300}, Row{16, 30, 400}, Row{17, 10, 400}, Row{26, 29, 600}}) {
        SCOPED_TRACE(row.budget);
        const QString text = repeated(cycle, row.cycles) + repeated("y", row.letters) + "an=2>hab<b></b>";
        const RebuiltMarkup once = rebuild_markup(text, row.budget);
        EXPECT_LE(once.cost, row.budget);
        EXPECT_LE(once.markup.size(), once.cost);
        const RebuiltMarkup twice = rebuild_markup(once.markup, row.budget);
        EXPECT_EQ(twice.markup, once.markup);
        EXPECT_EQ(twice.cutAt, -1);
    }
    // Elements opened after the last character, each reserving its end tag.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString opened = "<b>" + repeated(emoji, 59) + QChar(0xD83D) + QChar(0xD83D) + "<a=\"" + repeated("<b>", 11);
    const RebuiltMarkup once = rebuild_markup(opened, 600);
    EXPECT_LE(once.cost, 600);
    EXPECT_EQ(rebuild_markup(once.markup, 600).markup, once.markup);
}

// A character that is read and left out (an isolate past the isolates'
// bound, a mark past its cluster's) costs the budget as one shown does: the
// markup stops where the budget is spent, what follows the dropped run is
// neither read nor shown, and the work done stays that of the part read.
TEST_F(PeerTextBoundsTest, CharactersLeftOutCostTheBudgetAsShownOnesDo)
{
    constexpr qsizetype kBudget = 4096;
    constexpr qsizetype kLength = 200000;
    const auto expectCutWithinTheBudget = [&](const RebuiltMarkup& rebuilt) {
        EXPECT_FALSE(rebuilt.markup.contains("after the run")) << "read past the budget";
        EXPECT_GE(rebuilt.cutAt, 0);
        EXPECT_LT(rebuilt.cutAt, kBudget);
        EXPECT_LE(rebuilt.cost, kBudget);
        EXPECT_LT(rebuilt.steps, kLength) << "the whole run was read";
        EXPECT_TRUE(rebuilt.simplified);
    };
    {
        SCOPED_TRACE("isolates left open past their bound");
        const RebuiltMarkup rebuilt =
            rebuild_markup("<b>" + repeated(QString(QChar(0x2068)), kLength) + "</b><p>after the run</p>", kBudget);
        expectCutWithinTheBudget(rebuilt);
        EXPECT_EQ(rebuilt.markup.count(QChar(0x2068)), kMaxOpenIsolates);
    }
    {
        SCOPED_TRACE("marks past their clusters' bound");
        // Each cluster, a paragraph of its own, is read whole, 100
        // characters, and shows 32 of them; what a paragraph left out is
        // not given back to the next.
        constexpr qsizetype kMarks = 99;
        const QString cluster = "x" + repeated(QString(QChar(0x301)), kMarks);
        const RebuiltMarkup rebuilt = rebuild_markup(
            repeated("<p>" + cluster + "</p>", kLength / cluster.size()) + "<p>after the run</p>", kBudget);
        expectCutWithinTheBudget(rebuilt);
        const qsizetype clusters = rebuilt.markup.count('x');
        EXPECT_GT(clusters, 0);
        EXPECT_LE(clusters, kBudget / cluster.size()) << "the marks left out were not counted";
        EXPECT_EQ(rebuilt.markup.count(QChar(0x301)), clusters * (kMaxClusterLength - 1));
    }
}

// A '<' that no '>' follows starts no tag and is shown as it is, at once:
// reading it costs the same few steps however much unended text follows,
// not a reading to the text's end.
TEST(PeerTagReaderTest, AnUnendedTagCostsTheSameStepsWhateverFollowsIt)
{
    const QString shapes[] = {"<a b ", "<a b=c ", "<b x=\"1\" "};
    for (const QString& shape : shapes) {
        SCOPED_TRACE(shape.toStdString());
        qint64 steps_small = 0;
        qint64 steps_large = 0;
        const QString small = shape.repeated(100);
        const QString large = shape.repeated(100000);
        markup_tags::Tag tag;
        EXPECT_FALSE(markup_tags::TagReader(small, steps_small).read(0, tag));
        EXPECT_FALSE(markup_tags::TagReader(large, steps_large).read(0, tag));
        EXPECT_EQ(steps_small, steps_large);
        EXPECT_LE(steps_large, 16);
    }
}
