/*
 * Runs the real QML view on temporary folders and lets a test act as its user. A test shows an
 * interaction through presession, calls settle so that layout is final, finds items by object name
 * on the page or the shell, and then clicks, types or reads texts. Lookups that fail mark the test
 * as failed but return null, which the reading helpers accept. Log lines are gathered separately,
 * while a LogLines object lives. At the end TearDown fails a test that still holds QML warnings,
 * so tests that provoke them must clear them first.
 */
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QMainWindow>
#include <QQuickItem>
#include <QQuickWidget>
#include <QTest>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pre_session/view/qml/PreSessionView_Qml.h"
#include "pre_session/view/qml/QmlPage.h"
#include "session_base/log/ClientLog.h"
#include "session_base/settings/SettingsManager.h"
#include "session_base/view/impls/qml/View_Qml.h"
#include "tests/session_base/view/ViewTestSupport.h"

namespace qml_sign_in_test
{
// The lines the sign-in views log, for the tests that read them.
class LogLines
{
public:
    // There is one sink for the whole process, so two of these objects must not overlap: the first
    // to go would switch off logging for the other. Lines never taken stay in the static list and
    // turn up in the next take.
    LogLines() { set_client_log_sink(&LogLines::keep); }
    ~LogLines() { set_client_log_sink(nullptr); }
    static std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> guard(lock());
        std::vector<std::string> taken;
        // The swap empties the list under the lock, so a second call returns only what was logged
        // in between.
        taken.swap(lines());
        return taken;
    }

private:
    static void keep(uint32_t category, uint32_t level, int32_t code, const char* line)
    {
        std::lock_guard<std::mutex> guard(lock());
        lines().push_back(std::to_string(category) + " " + std::to_string(level) + " " + std::to_string(code) + " " +
                          line);
    }
    static std::mutex& lock()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> l;
        return l;
    }
};

// The QML view with its sign-in view, on temporary folders; QML warnings
// fail the test.
class QmlSignInTest : public ::testing::Test
{
public:
    // Members are built in this order and destroyed in reverse. The temporary home therefore
    // exists before the settings and the view are made, and is removed after them.
    view_test::TemporaryHome home;
    view_test::WarningCollector warnings;
    view_test::Arguments args;
    std::unique_ptr<SettingsManager> settings = std::make_unique<SettingsManager>();
    std::unique_ptr<View_Qml> view{
        std::make_unique<View_Qml>("Halvane Vorix Client", args.argc, args.argv, "", *settings,
                                   &PreSessionView_Qml::makeEntry)};
    // The cast holds because the view was given PreSessionView_Qml::makeEntry to build its sign-in
    // view. The reference is good only as long as view lives.
    PreSessionView_Qml& presession = static_cast<PreSessionView_Qml&>(*view->get_the_presession_view());

    void TearDown() override
    {
        EXPECT_TRUE(warnings.warnings().isEmpty()) << warnings.warnings().join("\n").toStdString();
    }

    QQuickWidget* host() { return presession.pageHost(); }
    QQuickItem* shell() { return host()->rootObject(); }

    // Lays the page out as a frame would, so positions and sizes are final.
    void settle()
    {
        QApplication::processEvents();
        host()->grabFramebuffer();
    }

    static QQuickItem* find(QQuickItem* root, const QString& name)
    {
        if (!root)
            return nullptr;
        // Depth first, starting with the root itself, so the first match wins when a name occurs
        // twice.
        if (root->objectName() == name)
            return root;
        for (QQuickItem* child : root->childItems())
            if (QQuickItem* found = find(child, name))
                return found;
        return nullptr;
    }
    QQuickItem* onPage(Interaction* interaction, const QString& name)
    {
        auto* page = dynamic_cast<QmlPage*>(interaction);
        QQuickItem* found = page ? find(page->pageItem(), name) : nullptr;
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QQuickItem* onShell(const QString& name)
    {
        QQuickItem* found = find(shell(), name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // Shown to the user: visible itself and in every parent.
    static bool seen(QQuickItem* item) { return item && item->isVisible() && item->opacity() > 0; }

    void click(QQuickItem* item)
    {
        ASSERT_NE(item, nullptr);
        // The position is worked out after the layout has settled. An 80 by 20 item at (100, 40)
        // is clicked at (140, 50).
        settle();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(host(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        settle();
    }
    void focusWindow()
    {
        QWidget* window = host()->window();
        host()->setFocus();
        if (host()->quickWindow()->activeFocusItem() == nullptr)
        {
            // A dialog that had the keyboard took it from the page's scene;
            // the window system gives it back by activating the window anew.
            QApplication::setActiveWindow(nullptr);
        }
        window->activateWindow();
        QApplication::setActiveWindow(window);
    }
    void typeInto(QQuickItem* field, const QString& text)
    {
        ASSERT_NE(field, nullptr);
        focusWindow();
        click(field);
        field->forceActiveFocus();
        QTest::keyClicks(host(), text);
        settle();
    }
    void key(Qt::Key pressed, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        focusWindow();
        QTest::keyClick(host(), pressed, modifiers);
        settle();
    }
    static QString textOf(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }
};
}  // namespace qml_sign_in_test
