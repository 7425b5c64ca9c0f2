#include "in_session/view/session_picture_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace
{
QAccessibleInterface* session_picture_interface(const QString& key, QObject* object)
{
    if (key != QLatin1String("BufferWidget") && key != QLatin1String("SurrogateBufferWidget"))
        return nullptr;
    auto* widget = qobject_cast<QWidget*>(object);
    return widget ? new QAccessibleWidget(widget, QAccessible::Canvas) : nullptr;
}
}  // namespace

void install_session_picture_accessibility()
{
    // A factory stays installed for the process: once is enough for every
    // window.
    static const bool installed = [] {
        QAccessible::installFactory(session_picture_interface);
        return true;
    }();
    (void)installed;
}
