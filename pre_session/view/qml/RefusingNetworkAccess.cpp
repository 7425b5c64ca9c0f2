/*
 * Supplies network access managers that log each request and replace it with an empty one, so the
 * caller still gets a reply object, which then ends in an error.
 */
#include "pre_session/view/qml/RefusingNetworkAccess.h"

#include <QNetworkRequest>

#include "session_base/log/ClientLog.h"

namespace
{
class Factory : public QQmlNetworkAccessManagerFactory
{
public:
    QNetworkAccessManager* create(QObject* parent) override { return new RefusingNetworkAccess(parent); }
};
}  // namespace

QQmlNetworkAccessManagerFactory& RefusingNetworkAccess::factory()
{
    // Held through a pointer that is never deleted, so static destruction at exit does not touch
    // it.
    static Factory* const kFactory = new Factory;
    return *kFactory;
}

QNetworkReply* RefusingNetworkAccess::createRequest(Operation op, const QNetworkRequest& request, QIODevice* data)
{
    // User info and query are cut from the logged address, as they can carry credentials.
    client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_FAILURE, "Refused to fetch %s for a page",
               request.url().toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toUtf8().constData());
    // A request without an address fails with "protocol unknown", off the network.
    return QNetworkAccessManager::createRequest(op, QNetworkRequest(QUrl()), data);
}
