// Broker text in the shared widget status line (error dialogs show theirs
// as plain text): its formatting is shown, but
// nothing it names is read, neither a local picture nor a style sheet nor a
// FIFO that would block the GUI thread for good.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "PeerResources.h"
#include "ViewTestSupport.h"
#include "session_base/view/impls/qt/StatusInteraction_Qt.h"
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
        EXPECT_TRUE(label.text().contains(keptMarkup)) << label.text().toStdString();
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
