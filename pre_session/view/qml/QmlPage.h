#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include "session_base/view/Interaction.h"

class QQmlContext;
class QQuickItem;
class QQuickWidget;

// The base of every QML sign-in page. The page lives in the one engine of the
// view's page host: it owns a child context of the host's root context, where
// it publishes itself under its context name together with its lists, and the
// page item made from its document at every show. A page also keeps its
// answer, so that a document that cannot be loaded still ends the wait.
class QmlPage : public QObject
{
    Q_OBJECT

public:
    QmlPage(const QString& context_name, const QUrl& document);
    ~QmlPage() override;

    // Places the page into the host whose shell holds the page layer; the
    // child context is made here, once.
    void attachTo(QQuickWidget* host, QQuickItem* page_layer);
    // Leaves this page's item alone in the page layer and gives it the focus.
    void showInWindow();

    QQuickItem* pageItem() const { return m_item; }
    const QUrl& document() const { return m_document; }

    Interaction::EResultType pageResult() const { return m_result; }
    bool pageFinished() const { return m_finished; }
    void setPageFinished(bool finished) { m_finished = finished; }

protected:
    // Makes the page item anew from the document. On failure every error is
    // logged and the page answers RESULT_QUIT, so the sign-in never waits on
    // an empty window. Returns the item, or null.
    QQuickItem* loadPage();
    // A list or value the page's document reads under this name; kept until
    // the page is attached, and republished at once when it already is.
    void publish(const QString& name, const QVariant& value);
    void finishPage(Interaction::EResultType result);
    void setPageResult(Interaction::EResultType result) { m_result = result; }
    // Connects a signal of the page's root item to a slot of this object
    // (both in SIGNAL()/SLOT() form); a missing signal is logged.
    void connectPage(const char* signal, const char* slot);

private slots:
    // The application's Quit from a page's script.
    void onEngineQuit() { finishPage(Interaction::RESULT_QUIT); }

private:
    void destroyItem();

    QString m_context_name;
    QUrl m_document;
    QPointer<QQuickWidget> m_host;
    QPointer<QQuickItem> m_layer;
    QQmlContext* m_context = nullptr;
    QPointer<QQuickItem> m_item;
    QHash<QString, QVariant> m_published;
    Interaction::EResultType m_result = Interaction::RESULT_NONE;
    bool m_finished = false;
};

// The interaction calls every QML page answers alike from its stored answer.
#define HALV_QML_PAGE_ANSWERS                                                              \
    Interaction::EResultType result_interaction() const override { return pageResult(); } \
    void set_result_interaction(Interaction::EResultType result) override                 \
    {                                                                                      \
        setPageResult(result);                                                             \
    }                                                                                      \
    bool isFinished() const override { return pageFinished(); }                            \
    void setFinished(bool finished) override { setPageFinished(finished); }                \
    void setQuit() override { finishPage(Interaction::RESULT_QUIT); }
