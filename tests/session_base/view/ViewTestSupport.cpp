/*
 * Points settings at a temporary home, gathers toolkit messages and watches error dialogs for the
 * view tests. The message handler appends to one list shared by the whole process and guarded by a
 * mutex, since Qt may call it from different threads. WarningCollector installs and removes that
 * handler, so collectors must not overlap. DialogWatcher puts an event filter on the application,
 * which must therefore exist first. When an error dialog is shown, the filter stores a snapshot
 * made by describe() and then lets the event loop call the test's reaction.
 */
#include "ViewTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include "session_base/view/impls/qt/ErrorInteraction_Qt.h"

namespace view_test
{
namespace
{
// These are globals because a Qt message handler is a plain function and carries no pointer to a
// collector.
std::mutex g_warnings_lock;
QStringList g_warnings;
QtMessageHandler g_previous_handler = nullptr;

// The offscreen platform says so whenever a shown window's size limits change;
// it reports a missing capability of the test platform, not a fault.
bool isPlatformNotice(const QString& message)
{
    return message == QLatin1String("This plugin does not support propagateSizeHints()");
}

void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if ((type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) && !isPlatformNotice(message))
    {
        std::lock_guard<std::mutex> guard(g_warnings_lock);
        g_warnings << message;
    }
    // Messages that were not recorded are passed on too, so normal output is kept. The lock is
    // already released at this point.
    if (g_previous_handler)
        g_previous_handler(type, context, message);
}
}  // namespace

TemporaryHome::TemporaryHome()
{
    const QString root = path();
    // setPath affects QSettings objects made later, so a TemporaryHome has to be built before the
    // code under test opens its settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + "/config");
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, root + "/system");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + "/config");
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, root + "/system");
}

WarningCollector::WarningCollector()
{
    {
        // Empties the list before the handler goes in, so messages from an earlier collector are
        // not charged to this test.
        std::lock_guard<std::mutex> guard(g_warnings_lock);
        g_warnings.clear();
    }
    g_previous_handler = qInstallMessageHandler(collectWarnings);
}

WarningCollector::~WarningCollector()
{
    qInstallMessageHandler(g_previous_handler);
    g_previous_handler = nullptr;
}

QStringList WarningCollector::warnings() const
{
    std::lock_guard<std::mutex> guard(g_warnings_lock);
    return g_warnings;
}

void WarningCollector::clear()
{
    std::lock_guard<std::mutex> guard(g_warnings_lock);
    g_warnings.clear();
}

QString iconResourceOf(const QLabel* label)
{
    static const char* const known[] = {
        ":/bitmaps/bitmaps/info.png",          ":/bitmaps/bitmaps/warning48x48.png",
        ":/bitmaps/bitmaps/error.png",         ":/bitmaps/bitmaps/security_good.png",
        ":/bitmaps/bitmaps/security_alert.png", ":/bitmaps/bitmaps/security_error.png"};
    const QPixmap shown = label->pixmap();
    if (shown.isNull())
        return QString();
    // Both images are brought to one format and compared pixel by pixel, size included. A scaled
    // copy of a known icon therefore gives "".
    const QImage image = shown.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (const char* resource : known)
    {
        const QImage candidate = QImage(QString::fromLatin1(resource)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (!candidate.isNull() && candidate == image)
            return QString::fromLatin1(resource);
    }
    return QString();
}

SeenDialog describe(const ErrorInteraction_Qt& dialog)
{
    SeenDialog seen;
    seen.title = dialog.windowTitle();
    seen.text = dialog.messageText();
    seen.iconResource = iconResourceOf(dialog.findChild<QLabel*>("lblImage"));
    seen.modal = dialog.isModal();
    // The described dialog counts itself, so a dialog that stands alone gives 1.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<ErrorInteraction_Qt*>(widget) != nullptr && widget->isVisible())
            ++seen.visibleErrorDialogs;
    return seen;
}

class DialogWatcher::Filter : public QObject
{
public:
    explicit Filter(Reaction react) : m_react(std::move(react)) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
        {
            auto* dialog = qobject_cast<ErrorInteraction_Qt*>(watched);
            if (dialog != nullptr)
            {
                // The snapshot is taken during the show event, before the reaction can change or
                // close the dialog.
                const SeenDialog seen = describe(*dialog);
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    m_seen.push_back(seen);
                }
                // Answer once the show has completed, as a user would.
                QPointer<ErrorInteraction_Qt> target(dialog);
                // The timer fires from the event loop, for a modal dialog from its nested one.
                // With the dialog as context, the call is dropped if the dialog is deleted first.
                QTimer::singleShot(0, dialog, [this, target, seen] {
                    if (target)
                        m_react(*target, seen);
                });
            }
        }
        // Returning false lets the event go on to its receiver; the filter just observes.
        return false;
    }

    std::vector<SeenDialog> seen() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_seen;
    }

private:
    Reaction m_react;
    mutable std::mutex m_lock;
    std::vector<SeenDialog> m_seen;
};

DialogWatcher::DialogWatcher(Reaction react) : m_filter(std::make_unique<Filter>(std::move(react)))
{
    qApp->installEventFilter(m_filter.get());
}

DialogWatcher::~DialogWatcher()
{
    // The application may already be gone when a watcher is destroyed, and then there is no filter
    // to remove.
    if (qApp != nullptr)
        qApp->removeEventFilter(m_filter.get());
}

std::vector<SeenDialog> DialogWatcher::seen() const
{
    return m_filter->seen();
}
}  // namespace view_test
