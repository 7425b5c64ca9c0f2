// One broker disclaimer, named by HALV_HOSTILE_TEXT, shown by one view in
// this process of its own, for HostileDisclaimerTest. Prints the process's
// peak memory when the view is ready and when the disclaimer is on screen.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "HostileTexts.h"
#include "QmlViewTestSupport.h"
#include "QtViewTestSupport.h"
#include "pre_session/view/DisclaimerInteraction.h"
#include "pre_session/view/DomainLoginInteraction.h"
#include "tests/fixtures/qt_patience.h"

namespace
{
// VmHWM is the kernel's high-water mark for this process's resident memory, in kB. It keeps a peak
// even after the memory is freed, so a short spike during layout still counts. std::stol skips the
// blanks after the colon and stops before the unit; -1 means no such line was found.
long peak_kilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// HostileDisclaimerTest matches this line with "peak <moment> (\d+)", so wording and spacing must
// agree there. A peak of -1 does not match and reads as a missing report.
void report(const char* moment)
{
    std::printf("peak %s %ld\n", moment, peak_kilobytes());
    // Standard output is a pipe under the parent test, hence buffered. The parent needs the
    // "ready" figure while this process still runs, to end it when it grows too far.
    std::fflush(stdout);
}

std::string row()
{
    const char* name = std::getenv("HALV_HOSTILE_TEXT");
    return name ? name : "";
}

// A shortened text is logged as shortened, and only then.
void expect_logged_as_shown(const std::vector<std::string>& lines)
{
    const bool logged = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("is shown shortened") != std::string::npos;
    });
    EXPECT_EQ(logged, hostile_text::isShortened(row()));
}

// Where the row knows how much is cut, the note says just that much.
void expect_note_counts(const QString& shown)
{
    // For cut_in_flag_plain this is 29: 4 UTF-16 units of the flag plus the 25 characters after
    // it. Rows without a known count give -1 and are not checked.
    const long expected = hostile_text::notShown(row());
    if (expected < 0)
        return;
    EXPECT_TRUE(shown.contains(QString("(%1 more characters not shown)").arg(expected)))
        << "expected " << expected << " not shown: " << shown.right(120).toStdString();
}

class WidgetDisclaimer : public qt_sign_in_test::QtSignInTest
{
protected:
    qml_sign_in_test::LogLines log;
};

TEST_F(WidgetDisclaimer, IsShown)
{
    const std::string text = hostile_text::make(row());
    ASSERT_FALSE(text.empty()) << "no hostile text named " << row();
    // Taken after the text is built, so a 10 MB string counts in the baseline, not in the growth.
    report("ready");
    DisclaimerInteraction* disclaimer = presession.get_disclaimer_interaction(text);
    presession.show(disclaimer);
    QWidget* dialog = widget_of(disclaimer);
    halv_test::qt_wait_until_exposed(dialog, "the disclaimer dialog to appear");
    // Rendering into a pixmap makes the label lay out and paint its text before the peak is read.
    dialog->grab();
    const QLabel* label = child<QLabel>(dialog, "lblDisclaimerMessage");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    // QLabel::text() returns the source with its markup, so the expected part may hold tags.
    EXPECT_TRUE(label->text().contains(hostile_text::shownPart(row()))) << label->text().left(300).toStdString();
    EXPECT_EQ(label->text().contains("more characters not shown"), hostile_text::isShortened(row()));
    for (const std::string& part : hostile_text::absentParts(row()))
        EXPECT_FALSE(label->text().contains(QString::fromStdString(part))) << "shows " << part.substr(0, 40);
    expect_note_counts(label->text());
    expect_logged_as_shown(log.take());
    // A failed ASSERT above returns before this line, and the parent then finds no "shown" figure.
    report("shown");
}

class QmlDisclaimer : public qml_sign_in_test::QmlSignInTest
{
protected:
    qml_sign_in_test::LogLines log;
};

TEST_F(QmlDisclaimer, IsShown)
{
    const std::string text = hostile_text::make(row());
    ASSERT_FALSE(text.empty()) << "no hostile text named " << row();
    DomainLoginInteraction* login = presession.get_domain_login_interaction({});
    login->set_domains({"CORP"}, 0);
    // The login view comes up first, so its memory falls in the baseline and not in the
    // disclaimer's growth.
    presession.show(login);
    settle();
    report("ready");
    DisclaimerInteraction* disclaimer = presession.get_disclaimer_interaction(text);
    presession.show(disclaimer);
    settle();
    ASSERT_TRUE(seen(onShell("disclaimerPopup"))) << "the disclaimer popup never appeared";
    const QString shown = textOf(find(onShell("disclaimerPopup"), "popupBody"));
    EXPECT_TRUE(shown.contains(hostile_text::shownPart(row()))) << shown.left(300).toStdString();
    EXPECT_EQ(shown.contains("more characters not shown"), hostile_text::isShortened(row()));
    for (const std::string& part : hostile_text::absentParts(row()))
        EXPECT_FALSE(shown.contains(QString::fromStdString(part))) << "shows " << part.substr(0, 40);
    expect_note_counts(shown);
    expect_logged_as_shown(log.take());
    report("shown");
}
}  // namespace
