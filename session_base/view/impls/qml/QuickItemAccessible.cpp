#include "session_base/view/impls/qml/QuickItemAccessible.h"

#include <QQuickItem>
#include <QtQuick/private/qquickitem_p.h>

void QuickItemAccessible::install()
{
    // The factory installed last is asked first.
    QAccessible::installFactory(&QuickItemAccessible::make);
}

QuickItemAccessible::QuickItemAccessible(QQuickItem* item)
    : QAccessibleQuickItem(item)
{
    // Qt Quick says nothing when an item's enabled state changes: a reader
    // that shows a button's state hears of it here.
    QObject::connect(item, &QQuickItem::enabledChanged, item, [item] {
        QAccessible::State changed;
        changed.disabled = true;
        changed.focusable = true;
        QAccessibleStateChangeEvent event(item, changed);
        QAccessible::updateAccessibility(&event);
    });
}

QAccessible::State QuickItemAccessible::state() const
{
    QAccessible::State state = QAccessibleQuickItem::state();
    if (!item()->isEnabled())
    {
        state.disabled = true;
        state.focusable = false;
    }
    return state;
}

// Qt Quick's own rule: the items a page made accessible (through Accessible
// or a type that is so by nature), asked as the class they all share.
QAccessibleInterface* QuickItemAccessible::make(const QString& class_name, QObject* object)
{
    if (class_name != QLatin1String("QQuickItem"))
        return nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item || !QQuickItemPrivate::get(item)->isAccessible)
        return nullptr;
    return new QuickItemAccessible(item);
}
