// What the views write to the client's log.
#include <gtest/gtest.h>

#include <QFile>

#include <memory>
#include <string>

#include "ViewTestSupport.h"
#include "halv_event.h"
#include "session_base/view/StatusInteraction.h"
#include "session_base/view/impls/qt/View_Qt.h"

namespace
{
// The members are built before SetUp and destroyed after TearDown, so the log folder lies in a
// home that outlives the open log.
class LogLinesTest : public ::testing::Test
{
protected:
    view_test::TemporaryHome home;
    view_test::WarningCollector warnings;
    view_test::Arguments args;

    void SetUp() override
    {
        const std::string folder = (home.path() + "/logs").toStdString();
        // If an assertion fails here, gtest skips the test body but still runs TearDown.
        ASSERT_EQ(0, halv_event_init_defaults_ext("vorix_client", folder.c_str(), "", 0, 0, 0, 0, 0, 10, 1));
        ASSERT_EQ(0, halv_event_set_log_level(HALV_EVENT_CAT_BROKER, 4));
    }
    void TearDown() override
    {
        halv_event_close();
        // The view is a local of the test body and is gone by now, so warnings raised while it was
        // destroyed count too.
        EXPECT_TRUE(warnings.warnings().isEmpty()) << warnings.warnings().join("\n").toStdString();
    }

    static QString logText()
    {
        QFile file(QString::fromUtf8(halv_event_get_log_file_path()));
        // A log that cannot be opened reads as empty text, which fails checks for a line but
        // passes checks that one is absent.
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    // The log line that contains needle ("" when none does).
    static QString lineWith(const QString& needle)
    {
        for (const QString& line : logText().split('\n'))
            if (line.contains(needle))
                return line;
        return QString();
    }
};

TEST_F(LogLinesTest, EnglishWithoutToolkitFileIsANote)
{
    View_Qt view("App", args.argc, args.argv, "");
    EXPECT_FALSE(view.set_language("en_GB"));
    const QString note = lineWith("Not loading translations for English locale en_GB");
    EXPECT_TRUE(note.contains("LVL:2 RC:   0")) << logText().toStdString();
    // This absence means something only because the note was just found in the same log.
    EXPECT_TRUE(lineWith("qt_en_GB").isEmpty()) << logText().toStdString();
}

TEST_F(LogLinesTest, OtherLanguageWithoutToolkitFileIsAFailureNamingTheFile)
{
    View_Qt view("App", args.argc, args.argv, "");
    EXPECT_FALSE(view.set_language("it_IT"));
    // Searching by path puts the next two checks on one line, so the code and the message must
    // belong to this file.
    const QString failure = lineWith("/localization/qt_it_IT");
    EXPECT_TRUE(failure.contains("LVL:2 RC:-500")) << logText().toStdString();
    EXPECT_TRUE(failure.contains("Failed to locate translation: ")) << failure.toStdString();
    EXPECT_FALSE(lineWith("Locale is \"it_IT\" (Italian), changed from").isEmpty()) << logText().toStdString();
}

TEST_F(LogLinesTest, StatusTextIsLoggedBeforeItIsShown)
{
    View_Qt view("App", args.argc, args.argv, "");
    view.get_status_interaction()->set_status_text("Retrieving desktop list ...", "PreSessionController");
    // The log is still open here, so the line must reach the file without waiting for
    // halv_event_close.
    EXPECT_TRUE(logText().contains("status: Retrieving desktop list ...")) << logText().toStdString();
}
}  // namespace
