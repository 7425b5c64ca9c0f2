#include "session_base/view/impls/qt/scroll_area_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace
{
// The toolkit's own interface for a scroll area (Qt 6.4) counts only the
// scroll bars that show, and hands out a child by its position without
// looking whether the position is still in its list. A reader asks for the
// count and then for each child in calls of their own: a picture or text
// that shrinks in between hides the bars, and the next question reads past
// the list's end and crashes the program. The plain widget interface counts
// every child widget, shown or not, and answers a position past the end with
// nothing.
QAccessibleInterface* scroll_area_interface(const QString& key, QObject* object)
{
    if (key != QLatin1String("QScrollArea"))
        return nullptr;
    auto* widget = qobject_cast<QWidget*>(object);
    return widget ? new QAccessibleWidget(widget, QAccessible::Client) : nullptr;
}
}  // namespace

void install_scroll_area_accessibility()
{
    // The toolkit asks the factory installed last first, and every new
    // application puts the toolkit's own back at the end: this one goes to
    // the end again.
    QAccessible::removeFactory(scroll_area_interface);
    QAccessible::installFactory(scroll_area_interface);
}
