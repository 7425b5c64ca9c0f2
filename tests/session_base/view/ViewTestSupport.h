#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "session_base/view/Interaction.h"
#include "tests/fixtures/home/temporary_home.h"

class QObject;
class QLabel;
class ErrorInteraction_Qt;

namespace view_test
{
// Fresh HOME, XDG folders and settings paths for one test, so that nothing
// reads or writes the real user's files.
class TemporaryHome
{
public:
    TemporaryHome();
    QString path() const { return QString::fromStdString(m_home.path()); }

private:
    halv_test::TemporaryHome m_home{"view_home_"};
};

// Collects every warning, critical and fatal message the toolkit or a QML
// engine produces while it is installed.
class WarningCollector
{
public:
    WarningCollector();
    ~WarningCollector();
    QStringList warnings() const;
    void clear();
};

// argc/argv for an application object that outlives the call.
struct Arguments
{
    int argc = 1;
    char name[16] = "view_tests";
    char* argv[2] = {name, nullptr};
};

// A scripted interaction: records setQuit the way a sign-in page does.
class FakeInteraction : public Interaction
{
public:
    void show_interaction() override { m_visible = true; }
    void hide_interaction() override { m_visible = false; }
    EResultType result_interaction() const override { return m_result; }
    void set_result_interaction(EResultType result) override { m_result = result; }
    bool isFinished() const override { return m_finished; }
    void setFinished(bool finished) override { m_finished = finished; }
    void setQuit() override
    {
        m_result = RESULT_QUIT;
        m_finished = true;
        ++m_quit_calls;
    }
    int quitCalls() const { return m_quit_calls; }

private:
    bool m_visible = false;
    bool m_finished = false;
    int m_quit_calls = 0;
    EResultType m_result = RESULT_NONE;
};

// What the user saw of one error dialog.
struct SeenDialog
{
    QString title;
    QString text;
    QString iconResource;  // which of the known icons was shown ("" when none matched)
    bool modal = false;
    int visibleErrorDialogs = 0;
};

// Watches every error dialog the application shows; calls react (on the GUI
// thread, right after the dialog became visible) so a test can answer it.
class DialogWatcher
{
public:
    using Reaction = std::function<void(ErrorInteraction_Qt&, const SeenDialog&)>;
    explicit DialogWatcher(Reaction react);
    ~DialogWatcher();

    std::vector<SeenDialog> seen() const;

private:
    class Filter;
    std::unique_ptr<Filter> m_filter;
};

SeenDialog describe(const ErrorInteraction_Qt& dialog);
// The resource name of the icon a label shows, among the view's known icons.
QString iconResourceOf(const QLabel* label);
}  // namespace view_test
