// The shared widget dialogs as the user sees them: titles, icons, texts,
// buttons and the results they report.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include <algorithm>

#include <memory>

#include "ViewTestSupport.h"
#include "WidgetTestFixture.h"
#include "session_base/view/impls/qt/BasicInteractionImpl_Qt.h"
#include "session_base/view/impls/qt/ErrorInteraction_Qt.h"
#include "session_base/view/impls/qt/MainWindow.h"
#include "session_base/view/impls/qt/StatusInteraction_Qt.h"
#include "tests/fixtures/qt_patience.h"

namespace
{
using view_test::iconResourceOf;

// Drives the error and status dialogs, the security indicator and the main window as real widgets,
// then reads back what a user would see. A test builds a dialog, applies setters or simulated
// input, and finds child widgets by object name, so renaming one in a form breaks the lookups
// here. Icons are compared as resource paths, with these three constants standing for the error
// dialog's looks. Table-driven cases pair a row struct with a parameterised suite, where one test
// body runs once per row on a fresh dialog.
const char* const kInfoIcon = ":/bitmaps/bitmaps/info.png";
const char* const kWarningIcon = ":/bitmaps/bitmaps/warning48x48.png";
const char* const kErrorIcon = ":/bitmaps/bitmaps/error.png";

class DialogsTest : public view_test::WidgetTest
{
};

// The search covers nested children as well, and gives null if the dialog has no label of that
// name.
QLabel* iconOf(const QWidget& dialog)
{
    return dialog.findChild<QLabel*>("lblImage");
}

TEST_F(DialogsTest, NewErrorDialogShowsTheErrorLookWithTheText)
{
    ErrorInteraction_Qt dialog("Halvane Vorix Client", "The broker refused the request.");
    EXPECT_EQ(dialog.windowTitle(), "Halvane Vorix Client - Error");
    EXPECT_EQ(dialog.messageText(), "The broker refused the request.");
    EXPECT_EQ(iconResourceOf(iconOf(dialog)), kErrorIcon);
    EXPECT_TRUE(dialog.isModal());
    auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_NE(buttons, nullptr);
    // standardButtons() does not list buttons added by role or text, so the count is checked as
    // well to prove that OK stands alone.
    ASSERT_EQ(buttons->buttons().size(), 1);
    EXPECT_EQ(buttons->standardButtons(), QDialogButtonBox::Ok);
}

// The error box is as large as its text: no empty form below a short
// message, a long one wrapped at a readable width, a huge one scrolled
// inside a box that stays on the screen, and nothing cut.
struct BoxSizeRow
{
    const char* name;
    QString text;
    // Chooses which half of the geometry checks runs: scroll bar visible and text partly hidden,
    // or the whole text in view.
    bool scrolls;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the row type. Without it a failing row would be printed as raw bytes.
void PrintTo(const BoxSizeRow& row, std::ostream* out)
{
    *out << row.name;
}

// One input byte becomes one character, so the length of the result is the sentence's length times
// the count. A count of zero or less gives an empty string.
QString repeated_latin1(const char* sentence, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += QString::fromLatin1(sentence);
    return text;
}

class ErrorBoxSizeTest : public DialogsTest, public ::testing::WithParamInterface<BoxSizeRow>
{
};

TEST_P(ErrorBoxSizeTest, TheBoxFollowsItsText)
{
    const BoxSizeRow& row = GetParam();
    // Shown after a longer text first: the box fits each new text again.
    ErrorInteraction_Qt dialog("C", repeated_latin1("A long message that wraps. ", 40).toStdString());
    dialog.setErrorMsg(row.text.toStdString());
    dialog.show_interaction();
    // Lets pending show and layout events run; geometry read before that could still belong to the
    // earlier, longer text.
    QApplication::processEvents();

    auto* label = dialog.findChild<QLabel*>("lblErrorMessage");
    auto* icon = dialog.findChild<QLabel*>("lblImage");
    auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_TRUE(label && icon && buttons);
    const QFontMetrics metrics(label->font());
    // The label's parent is what clips the text, so its rectangle is the part a user can see. It
    // is mapped to dialog coordinates to be comparable with the buttons' position.
    const QRect text_shown(label->parentWidget()->mapTo(&dialog, QPoint(0, 0)), label->parentWidget()->size());
    // The height the wrapped text takes at the label's present width; the checks below measure
    // both the label and the visible part against it.
    const int text_needs = label->heightForWidth(label->width());

    // Nothing is cut: the label holds the whole text, its box shows all of it
    // or scrolls.
    EXPECT_GE(label->height(), text_needs);
    if (row.scrolls)
    {
        auto* area = dialog.findChild<QScrollArea*>();
        ASSERT_NE(area, nullptr);
        EXPECT_TRUE(area->verticalScrollBar()->isVisible());
        EXPECT_LT(text_shown.height(), text_needs);
        // The scrolling row has 200 lines of text, yet the whole dialog may take no more than 30
        // line heights.
        EXPECT_LE(dialog.height(), 30 * metrics.lineSpacing()) << "the box stays on a screen";
    }
    else
    {
        EXPECT_GE(text_shown.height(), text_needs);
    }
    // No empty form: the buttons follow the text (or the icon) closely.
    const int content_bottom = std::max(text_shown.bottom(), icon->geometry().bottom());
    EXPECT_GE(buttons->y(), content_bottom);
    EXPECT_LE(buttons->y() - content_bottom, 2 * metrics.lineSpacing()) << "space between the text and the buttons";
    EXPECT_LE(dialog.height() - buttons->geometry().bottom(), metrics.lineSpacing()) << "space below the buttons";
    EXPECT_LE(dialog.width() - text_shown.right(), 2 * metrics.lineSpacing()) << "space right of the text";
    // Sane wrapping: never narrower than the form made it, never wider than
    // about sixty characters.
    EXPECT_GE(label->width(), 321);
    // The form's 321 pixels win when the font is narrow. With an average character width of 5 the
    // sixty-two characters need 310, so the limit stays 321; with a width of 7 it rises to 434.
    EXPECT_LE(label->width(), std::max(321, 62 * metrics.averageCharWidth()));
    EXPECT_TRUE(buttons->geometry().right() < dialog.width() && buttons->x() >= 0);
}

// The row names become part of the test names, so they must be unique and hold just letters,
// digits and underscores. The two-line row uses a carriage return and line feed, which covers that
// line ending in the layout too.
INSTANTIATE_TEST_SUITE_P(
    Texts, ErrorBoxSizeTest,
    ::testing::Values(BoxSizeRow{"one_short_line", "Access denied.", false},
                      BoxSizeRow{"two_lines", "Failed to communicate with the Connection Manager.\r\n"
                                              "More information: \"The connection timed out.\"", false},
                      BoxSizeRow{"one_long_paragraph", repeated_latin1("The broker refused the request. ", 12), false},
                      BoxSizeRow{"a_page_of_text", repeated_latin1("Line of a very long broker message.\n", 200), true}),
    [](const ::testing::TestParamInfo<BoxSizeRow>& info) { return std::string(info.param.name); });

TEST_F(DialogsTest, AOneLineErrorLeavesNoEmptyForm)
{
    ErrorInteraction_Qt dialog("C", "Access denied.");
    dialog.show_interaction();
    QApplication::processEvents();
    // The form's fixed 401 by 200 was mostly empty for such a text.
    EXPECT_LT(dialog.height(), 140);
    // The width stays at the form's value while the height follows the text.
    EXPECT_EQ(dialog.width(), 401);
}

struct OptionsRow
{
    unsigned options;
    const char* titleSuffix;
    const char* icon;
};

class ErrorOptionsTest : public DialogsTest, public ::testing::WithParamInterface<OptionsRow>
{
};

// Rows 5, 6 and 7 repeat 1, 2 and 3 with a higher bit set, which must change nothing: 5 & 3 is 1
// and gives Info, 6 & 3 is 2 and gives Alert, 7 & 3 is 3 and gives Error. Values 0 and 3 share the
// error look.
TEST_P(ErrorOptionsTest, LowestTwoBitsChooseTitleAndIcon)
{
    const OptionsRow& row = GetParam();
    ErrorInteraction_Qt dialog("Halvane Vorix Client", "text");
    dialog.setOptions(row.options);
    EXPECT_EQ(dialog.windowTitle(), QString("Halvane Vorix Client - ") + row.titleSuffix);
    EXPECT_EQ(iconResourceOf(iconOf(dialog)), row.icon);
    EXPECT_EQ(dialog.findChild<QDialogButtonBox*>("buttonBox")->standardButtons(), QDialogButtonBox::Ok);
}

void PrintTo(const OptionsRow& row, std::ostream* out)
{
    *out << "m_options" + std::to_string(row.options);
}

INSTANTIATE_TEST_SUITE_P(Bits, ErrorOptionsTest,
                         ::testing::Values(OptionsRow{0, "Error", kErrorIcon}, OptionsRow{1, "Info", kInfoIcon},
                                           OptionsRow{2, "Alert", kWarningIcon},
                                           OptionsRow{3, "Error", kErrorIcon}, OptionsRow{5, "Info", kInfoIcon},
                                           OptionsRow{6, "Alert", kWarningIcon},
                                           OptionsRow{7, "Error", kErrorIcon}));

struct MessageTypeRow
{
    ErrorInteraction::ErrorType type;
    const char* titleSuffix;
    const char* icon;
};

class ErrorMessageTypeTest : public DialogsTest, public ::testing::WithParamInterface<MessageTypeRow>
{
};

TEST_P(ErrorMessageTypeTest, TypeChoosesTheLookAndReplacesTheText)
{
    const MessageTypeRow& row = GetParam();
    ErrorInteraction_Qt dialog("Client", "first");
    // Starts from the Info look, so the warning and error rows prove that setMsg() replaces a look
    // chosen earlier through the options.
    dialog.setOptions(1);
    dialog.setMsg("second", row.type);
    EXPECT_EQ(dialog.windowTitle(), QString("Client - ") + row.titleSuffix);
    EXPECT_EQ(iconResourceOf(iconOf(dialog)), row.icon);
    EXPECT_EQ(dialog.messageText(), "second");
}

// std::to_string() takes the enumerator through its implicit conversion to a number; a scoped enum
// would need a cast here.
void PrintTo(const MessageTypeRow& row, std::ostream* out)
{
    *out << "m_type" + std::to_string(row.type);
}

INSTANTIATE_TEST_SUITE_P(Types, ErrorMessageTypeTest,
                         ::testing::Values(MessageTypeRow{ErrorInteraction::ERROR_TYPE_INFO, "Info", kInfoIcon},
                                           MessageTypeRow{ErrorInteraction::ERROR_TYPE_WARNING, "Alert", kWarningIcon},
                                           MessageTypeRow{ErrorInteraction::ERROR_TYPE_ERROR, "Error", kErrorIcon},
                                           MessageTypeRow{ErrorInteraction::ERROR_TYPE_CATASTROPHIC, "Error",
                                                          kErrorIcon}));

// One dialog passes through three looks in turn, so a setter that left the previous title in place
// would show up at the next check.
TEST_F(DialogsTest, ConvenienceSettersUseTheirLooks)
{
    ErrorInteraction_Qt dialog("C", "x");
    dialog.setInfoMsg("i");
    EXPECT_EQ(dialog.windowTitle(), "C - Info");
    dialog.setWarningMsg("w");
    EXPECT_EQ(dialog.windowTitle(), "C - Alert");
    dialog.setErrorMsg("e");
    EXPECT_EQ(dialog.windowTitle(), "C - Error");
    EXPECT_EQ(dialog.messageText(), "e");
}

TEST_F(DialogsTest, BrokerTextWithMarkupIsShownLiterally)
{
    // A label with Qt's default automatic format would take this string for rich text and render
    // the bold word and the link. The test therefore checks the format as well as the unchanged
    // text.
    const std::string hostile = "<b>Reset</b> <a href=\"file:///etc\">here</a>";
    ErrorInteraction_Qt dialog("C", hostile);
    auto* label = dialog.findChild<QLabel*>("lblErrorMessage");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text().toStdString(), hostile);
}

// A broker may send megabytes of message; the box lays out a bounded part
// of it and says how much it left out.
TEST_F(DialogsTest, ALongBrokerTextIsShownShortenedWithANote)
{
    // The 18-character phrase repeated 60000 times gives 1,080,000 characters. With 256 * 1024 =
    // 262,144 of them kept, the note has to report 817,856 as not shown.
    const std::string words = repeated_latin1("Denied by policy. ", 60000).toStdString();
    ErrorInteraction_Qt dialog("C", words);
    const QString shown = dialog.messageText();
    // The limit of 307,200 leaves 45,056 characters above the kept part for the note and other
    // additions.
    EXPECT_LT(shown.size(), 300 * 1024);
    EXPECT_TRUE(shown.startsWith("Denied by policy. Denied by policy."));
    EXPECT_TRUE(shown.endsWith(QString("(%1 more characters not shown)").arg(words.size() - 256 * 1024)))
        << shown.right(80).toStdString();
    // A short text passes through without a note.
    EXPECT_EQ(ErrorInteraction_Qt("C", "Access denied.").messageText(), "Access denied.");
}

// The box breaks long runs with zero-width spaces so that they wrap; what
// a user selects and copies is still the broker's text, by keys, by the
// context menu's Copy and as the mouse's selection.
TEST_F(DialogsTest, CopiedTextIsWhatTheBrokerSentWithoutTheAddedBreaks)
{
    const QString url = "https://example.com/" + repeated_latin1("a1", 100) + "?id=" + repeated_latin1("7", 90);
    const QString text = "Open " + url + " and retry.\nCode: " + repeated_latin1("F", 300);
    ErrorInteraction_Qt dialog("C", text.toStdString());
    dialog.show();
    // The window has to be on screen before key and menu events are sent to its label.
    halv_test::qt_wait_until_exposed(&dialog, "the dialog to be shown");
    auto* label = dialog.findChild<QLabel*>("lblErrorMessage");
    ASSERT_NE(label, nullptr);
    // Without added breaks in the label, the comparisons below would pass even if copying did not
    // remove them.
    ASSERT_TRUE(label->text().contains(QChar(0x200B))) << "the box no longer breaks long runs";
    QClipboard* clipboard = QGuiApplication::clipboard();

    // Everything, by Ctrl+C.
    label->setSelection(0, int(label->text().size()));
    clipboard->clear();
    QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), text);

    // The URL alone, by the context menu's Copy.
    const int from = int(label->text().indexOf("https://"));
    const int to = int(label->text().indexOf(" and retry"));
    label->setSelection(from, to - from);
    clipboard->clear();
    // Queued before the menu event is sent, because the check right after sendEvent() relies on
    // the menu running its own event loop. The timer fires inside that loop, triggers the first
    // action and closes the menu so that sendEvent() can return. A failed ASSERT in here leaves
    // just the lambda, not the test.
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr) << "no context menu";
        menu->actions().first()->trigger();
        menu->close();
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(5, 5), label->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(label, &menuEvent);
    EXPECT_EQ(clipboard->text(), url);
    // The offscreen platform cannot give a popup menu the keyboard, and says so.
    for (const QString& warning : warnings.warnings())
        EXPECT_TRUE(warning.startsWith("This plugin does not support")) << warning.toStdString();
    // The expected platform warnings have been checked above and are dropped, so they do not
    // remain in the collector after this test.
    warnings.clear();

    // The mouse's selection, where the platform has one.
    if (clipboard->supportsSelection()) {
        label->setSelection(from, to - from);
        // Just the release is simulated: the selection was set in code, and this event is what
        // should publish it.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), label->mapToGlobal(QPointF(2, 2)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(label, &release);
        // The selection is polled with a wait, unlike the clipboard checks above, which expect
        // their text at once.
        halv_test::qt_wait_patiently([&] { return clipboard->text(QClipboard::Selection) == url; },
                                     "the address in the selection");
    }
}

TEST_F(DialogsTest, DialogsKeepTheirWindowFrame)
{
    ErrorInteraction_Qt error("C", "x");
    StatusInteraction_Qt status("C");
    EXPECT_FALSE(error.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(status.windowFlags().testFlag(Qt::FramelessWindowHint));
}

struct EndingRow
{
    const char* name;
    QDialogButtonBox::StandardButton button;  // NoButton: the window is closed instead
    Interaction::EResultType result;
};

class ErrorEndingTest : public DialogsTest, public ::testing::WithParamInterface<EndingRow>
{
};

TEST_P(ErrorEndingTest, EndingTheDialogFinishesWithItsResult)
{
    ErrorInteraction_Qt dialog("C", "x");
    // The call returns with the dialog still open although the dialog is modal, which is why the
    // test can go on to end it itself.
    dialog.show_interaction();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.isFinished());
    // reject() stands in for Escape, which QDialog handles by calling it.
    if (GetParam().button == QDialogButtonBox::NoButton)
        dialog.reject();
    else
        dialog.findChild<QDialogButtonBox*>("buttonBox")->button(GetParam().button)->click();
    EXPECT_TRUE(dialog.isFinished());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result_interaction(), GetParam().result);
    // The finished flag can be cleared again after an ending; the visibility and the result are
    // not checked after that.
    dialog.setFinished(false);
    EXPECT_FALSE(dialog.isFinished());
}

void PrintTo(const EndingRow& row, std::ostream* out)
{
    *out << std::string(row.name);
}

INSTANTIATE_TEST_SUITE_P(Endings, ErrorEndingTest,
                         ::testing::Values(EndingRow{"ok", QDialogButtonBox::Ok, Interaction::RESULT_NEXT},
                                           EndingRow{"escape", QDialogButtonBox::NoButton,
                                                     Interaction::RESULT_CANCEL}));

TEST_F(DialogsTest, StatusWindowShowsTitleTextAndBusyBar)
{
    StatusInteraction_Qt status("Halvane Vorix Client");
    EXPECT_EQ(status.windowTitle(), "Halvane Vorix Client");
    EXPECT_EQ(status.statusText(), "Connecting to the Connection Server ...");
    // The second argument must not appear in the shown text.
    status.set_status_text("Retrieving desktops ...", "PreSessionController");
    EXPECT_EQ(status.statusText(), "Retrieving desktops ...");
    auto* bar = status.findChild<QProgressBar*>("progressBar");
    ASSERT_NE(bar, nullptr);
    // With a minimum of 0 as well, a maximum of 0 makes Qt draw a moving busy bar instead of a
    // percentage.
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_FALSE(bar->isTextVisible());
    EXPECT_EQ(status.size(), QSize(396, 250));
}

TEST_F(DialogsTest, StatusCancelFinishesWithCancel)
{
    StatusInteraction_Qt status("C");
    status.show_interaction();
    auto* buttons = status.findChild<QDialogButtonBox*>("buttonBox");
    // button() gives null for a standard button that is absent, so this check stops the test
    // before the click.
    ASSERT_EQ(buttons->standardButtons(), QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Cancel)->click();
    EXPECT_TRUE(status.isFinished());
    EXPECT_EQ(status.result_interaction(), Interaction::RESULT_CANCEL);
    EXPECT_FALSE(status.isVisible());
}

// A sign-in dialog with the two security labels in its form.
class IndicatorDialog : public BasicInteractionImpl_Qt
{
public:
    // Both labels exist either way and belong to the dialog as children. With false they are not
    // registered, so a test can look at them and see that they were left untouched.
    explicit IndicatorDialog(bool with_labels)
    {
        icon = new QLabel(this);
        address = new QLabel(this);
        if (with_labels)
            setSecurityIndicatorLabels(icon, address);
    }
    QLabel* icon;
    QLabel* address;
};

struct IndicatorRow
{
    int level;
    const char* icon;
    const char* addressText;
    const char* tooltip;
};

class SecurityIndicatorTest : public DialogsTest, public ::testing::WithParamInterface<IndicatorRow>
{
};

// Level 2 shows a green scheme, while 1 and 0 share the struck-out red one and differ in icon and
// tooltip. The row with 7 lies outside these levels: icon, address and tooltip are empty, yet the
// level is still recorded as 7.
TEST_P(SecurityIndicatorTest, LevelChoosesIconSchemeAndTooltip)
{
    const IndicatorRow& row = GetParam();
    IndicatorDialog dialog(true);
    dialog.set_security_indicator(row.level, "broker.example.test");
    EXPECT_EQ(dialog.recorded_security_level(), row.level);
    EXPECT_EQ(iconResourceOf(dialog.icon), row.icon);
    EXPECT_EQ(dialog.address->text(), row.addressText);
    EXPECT_EQ(dialog.icon->toolTip(), row.tooltip);
    EXPECT_EQ(dialog.address->toolTip(), row.tooltip);
}

void PrintTo(const IndicatorRow& row, std::ostream* out)
{
    *out << "level_" + std::to_string(row.level);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, SecurityIndicatorTest,
    ::testing::Values(
        IndicatorRow{2, ":/bitmaps/bitmaps/security_good.png",
                     "<font color=\"#006400\">https</font>://broker.example.test",
                     "The identity of this server has been verified."},
        IndicatorRow{1, ":/bitmaps/bitmaps/security_alert.png",
                     "<font color=\"#c00000\"><s>https</s></font>://broker.example.test",
                     "You have chosen to trust this server, but its identity cannot be verified."},
        IndicatorRow{0, ":/bitmaps/bitmaps/security_error.png",
                     "<font color=\"#c00000\"><s>https</s></font>://broker.example.test",
                     "The identity of this server was not verified."},
        IndicatorRow{7, "", "", ""}));

// The label's text carries font markup of its own, so an unescaped address would be read as markup
// too. The angle brackets, ampersand and quotes come out as entities, while the coloured scheme
// keeps its tags.
TEST_F(DialogsTest, AddressIsEscapedBeforeItReachesTheLabel)
{
    IndicatorDialog dialog(true);
    dialog.set_security_indicator(2, "<img src=x>&\"host\"");
    EXPECT_EQ(dialog.address->text(),
              "<font color=\"#006400\">https</font>://&lt;img src=x&gt;&amp;&quot;host&quot;");
}

// The typed scheme is dropped whatever its case, and the coloured one takes its place; host and
// port stay. Both spellings run on the same dialog, so the second call also overwrites the first
// result.
TEST_F(DialogsTest, TypedSchemeIsNotShownTwice)
{
    IndicatorDialog dialog(true);
    for (const char* typed : {"https://127.0.0.1:8443", "HTTPS://127.0.0.1:8443"})
    {
        dialog.set_security_indicator(2, typed);
        EXPECT_EQ(dialog.address->text(), "<font color=\"#006400\">https</font>://127.0.0.1:8443") << typed;
    }
}

TEST_F(DialogsTest, DialogWithoutLabelsIgnoresTheIndicator)
{
    IndicatorDialog dialog(false);
    dialog.set_security_indicator(2, "host");
    // The level passed was 2, so reading 0 shows that the call recorded nothing.
    EXPECT_EQ(dialog.recorded_security_level(), 0);
    EXPECT_TRUE(dialog.address->text().isEmpty());
    EXPECT_TRUE(dialog.icon->toolTip().isEmpty());
}

TEST_F(DialogsTest, QuitEmitsTheCloseSignalOnceAndClosesTheWindow)
{
    // QSignalSpy stores signal arguments as variants, which requires the pointer type to be
    // registered before the signal is emitted. Just the number of emissions is read later, since
    // the event object may be gone by then.
    qRegisterMetaType<QCloseEvent*>();
    MainWindow window;
    window.show();
    QSignalSpy closes(&window, &MainWindow::closeEventSignal);
    ASSERT_NE(window.quitAction(), nullptr);
    EXPECT_EQ(window.quitAction()->text(), "&Quit Halvane Vorix Client");
    EXPECT_FALSE(window.aboutAction()->isVisible());
    window.quitAction()->trigger();
    EXPECT_EQ(closes.count(), 1);
    EXPECT_FALSE(window.isVisible());
}
}  // namespace
