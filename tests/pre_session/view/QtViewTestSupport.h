#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QWindow>

#include <memory>
#include <string>

#include "pre_session/controller/PreSessionController.h"
#include "pre_session/view/qt/PreSessionView_Qt.h"
#include "session_base/settings/PervasiveSessionData.h"
#include "session_base/view/impls/qt/View_Qt.h"
#include "tests/session_base/view/ViewTestSupport.h"

namespace qt_sign_in_test
{
// One sign-in phase as the session loop makes it: a new controller with its
// own settings store, and the launch page asked for first.
struct Phase
{
    explicit Phase(View_Qt& view)
    {
        data.view = &view;
        PreSessionDependencies dependencies;
        dependencies.sleep = [](std::chrono::steady_clock::time_point) {};
        controller = std::make_shared<PreSessionController>(data, true, dependencies);
        controller->pre_session_view()->get_launchInteraction();
    }
    std::shared_ptr<SettingsManager> settings() const { return controller->settingsManager().lock(); }

    PervasiveSessionData data;
    std::shared_ptr<PreSessionController> controller;
};

inline PreSessionViewEntry make_widget_sign_in_view(View_Qt& view)
{
    PreSessionViewEntry entry;
    entry.view = std::make_shared<PreSessionView_Qt>(&view);
    return entry;
}

// The widget view with its sign-in view, on temporary folders.
class QtSignInTest : public ::testing::Test
{
protected:
    view_test::TemporaryHome home;
    view_test::Arguments args;
    std::unique_ptr<View_Qt> view{
        std::make_unique<View_Qt>("Halvane Vorix Client", args.argc, args.argv, "", make_widget_sign_in_view)};
    PreSessionView_Qt& presession = static_cast<PreSessionView_Qt&>(*view->get_the_presession_view());

    template <class T>
    static T* child(const QObject* dialog, const char* name)
    {
        T* found = dialog->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QWidget* widget_of(Interaction* interaction) { return dynamic_cast<QWidget*>(interaction); }
    static QPushButton* button(QWidget* dialog, const QString& text)
    {
        for (QPushButton* candidate : dialog->findChildren<QPushButton*>())
            if (candidate->text() == text)
                return candidate;
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    // What the window system sends when the user closes the window's frame.
    static void close_through_frame(QWidget* dialog)
    {
        QCloseEvent event;
        QCoreApplication::sendEvent(dialog->windowHandle(), &event);
    }
};
}  // namespace qt_sign_in_test
