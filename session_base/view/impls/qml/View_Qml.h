#pragma once

#include <memory>
#include <string>

#include <QString>

#include "session_base/view/PreSessionViewHook.h"
#include "session_base/view/impls/qt/QtViewBase.h"

class MainWindow;
class QCloseEvent;
class QMainWindow;
class QQuickWidget;
class SettingsManager;

// The QML view (every "ui-type" except "qt" and "test"): the sign-in pages are
// QML pages in one main window; status, errors, language and the message loop
// are those of the widget view.
class View_Qml : public QtViewBase
{
    Q_OBJECT

public:
    // presession makes the QML sign-in view; without it there is none.
    View_Qml(const QString& application_name, int& argc, char** argv, std::string locale,
             SettingsManager& settings, const PreSessionViewMakerQml& presession = PreSessionViewMakerQml());
    ~View_Qml() override;

    std::string ui_type() const override;
    QString get_instance_type() override;
    StatusInteraction* get_status_interaction() const override;
    void showPreSessionView(bool show) const override;
    bool isApplicationClosing() override;

    // The window that holds the sign-in pages; created and shown on first call.
    std::shared_ptr<QMainWindow> getMainWindow();
    // The page host inside the main window (creates the window when needed).
    // Its root context carries "statusInteraction".
    QQuickWidget* getPageHost();

    // Module and element the sign-in pages import.
    static constexpr const char* kPluginModule = "com.halvane.qmlplugins";

protected:
    QWidget* dialogParentWindow() const override;
    void logModalEntry(const std::string& message) override;

private slots:
    void onCloseEvent(QCloseEvent* evt);

private:
    static void chooseRenderer();
    static void registerQmlTypes();

    SettingsManager& m_settings;
    bool m_fullscreen_start;
    std::shared_ptr<MainWindow> m_main_window;
    QQuickWidget* m_page_host = nullptr;
    bool m_closing = false;
};
