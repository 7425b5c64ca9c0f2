#pragma once

#include <QNetworkAccessManager>
#include <QQmlNetworkAccessManagerFactory>

// The pages' engine never reaches the network: broker texts shown as rich
// text may name pictures on other hosts, and fetching them would tell those
// hosts who reads the text. Every request fails at once.
class RefusingNetworkAccess : public QNetworkAccessManager
{
    Q_OBJECT

public:
    using QNetworkAccessManager::QNetworkAccessManager;

    // One factory for the life of the program: the engine's loader threads
    // may still ask it while the engine goes down.
    static QQmlNetworkAccessManagerFactory& factory();

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override;
};
