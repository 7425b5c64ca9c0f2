/*
 * Extracts a desktop's name from its id and rebuilds the proxy lists that pages read.
 */
#include "pre_session/view/qml/SavedConnectionInfoQmlProxy.h"

QString SavedConnectionInfoQmlProxy::desktopName() const
{
    const QString id = desktopId();
    const int marker = id.indexOf(QLatin1String("cn="), 0, Qt::CaseInsensitive);
    if (marker < 0)
        return QString();
    const int start = marker + 3;
    const int comma = id.indexOf(QLatin1Char(','), start);
    // For "CN=Lab01,OU=x" start is 3 and comma is 8, giving "Lab01"; length -1 takes the rest.
    return id.mid(start, comma < 0 ? -1 : comma - start);
}

void SavedConnectionInfoQmlProxy::replaceList(QList<QObject*>& list,
                                              const std::vector<SavedConnectionInfo>* connections)
{
    // The list owns its proxies, so pointers taken from it earlier become invalid.
    qDeleteAll(list);
    list.clear();
    if (!connections)
        return;
    for (const SavedConnectionInfo& info : *connections)
        list.append(new SavedConnectionInfoQmlProxy(info));
}
