#pragma once

#include <QtQuick/private/qaccessiblequickitem_p.h>

class QQuickItem;

// What a screen reader is told of a Qt Quick item, as Qt tells it, and one
// thing more: an item that is disabled, and drawn so, reads as disabled (Qt
// 6.4 calls every item enabled). Installed once, it serves every item that
// Qt Quick would serve itself.
class QuickItemAccessible : public QAccessibleQuickItem
{
public:
    // Serves the items from now on; once a process is enough.
    static void install();

    explicit QuickItemAccessible(QQuickItem* item);

    QAccessible::State state() const override;

private:
    static QAccessibleInterface* make(const QString& class_name, QObject* object);
};
