/*
 * Builds a page item from a QML document, places it in the window's page layer and records how the
 * page ended. attachTo() has to come before loadPage(), which needs both the context and the
 * layer, while publish() works on either side of it. loadPage() leaves the new item hidden, and
 * showInWindow() then swaps it in for whatever the layer held.
 */
#include "pre_session/view/qml/QmlPage.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>

#include "session_base/log/ClientLog.h"

QmlPage::QmlPage(const QString& context_name, const QUrl& document)
    : m_context_name(context_name), m_document(document)
{
}

QmlPage::~QmlPage()
{
    // The item goes before the context, because its bindings are evaluated in that context.
    destroyItem();
    delete m_context;
}

void QmlPage::destroyItem()
{
    // The QPointer reads as null if the item was already deleted elsewhere, so it is not deleted
    // twice.
    if (m_item)
    {
        m_item->setParentItem(nullptr);
        delete m_item.data();
    }
    m_item = nullptr;
}

void QmlPage::attachTo(QQuickWidget* host, QQuickItem* page_layer)
{
    m_host = host;
    m_layer = page_layer;
    // Host and layer are taken anew at each call, but the context stays the one made from the
    // first non-null host.
    if (m_context || !host)
        return;
    m_context = new QQmlContext(host->rootContext());
    m_context->setContextProperty(m_context_name, this);
    for (auto it = m_published.cbegin(); it != m_published.cend(); ++it)
        m_context->setContextProperty(it.key(), it.value());
}

void QmlPage::publish(const QString& name, const QVariant& value)
{
    m_published.insert(name, value);
    if (m_context)
        m_context->setContextProperty(name, value);
}

QQuickItem* QmlPage::loadPage()
{
    // Dropping the former item first means a failed load leaves pageItem() null instead of a stale
    // page.
    destroyItem();
    if (!m_context || !m_layer)
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogCritical, HALV_ERR_FAILURE, "%s: page %s has no page host",
                   "loadPage", m_document.toString().toUtf8().constData());
        finishPage(Interaction::RESULT_QUIT);
        return nullptr;
    }
    QQmlComponent component(m_context->engine(), m_document);
    // A component that is not ready yet counts as a failure too, as nothing here waits for it to
    // load.
    QObject* made = component.isReady() ? component.create(m_context) : nullptr;
    auto* item = qobject_cast<QQuickItem*>(made);
    if (!item)
    {
        // The root may exist without being a visual item, for example a plain QtObject, and must
        // then be freed here. That case brings no QML errors, hence the separate log line.
        delete made;
        QList<QQmlError> errors = component.errors();
        if (errors.isEmpty())
            client_log(HALV_EVENT_CAT_BROKER, kLogCritical, HALV_ERR_FAILURE, "%s: page %s made no item", "loadPage",
                       m_document.toString().toUtf8().constData());
        for (const QQmlError& error : errors)
            client_log(HALV_EVENT_CAT_BROKER, kLogCritical, HALV_ERR_FAILURE, "QML error in %s line %d: %s",
                       error.url().toString().toUtf8().constData(), error.line(),
                       error.description().toUtf8().constData());
        finishPage(Interaction::RESULT_QUIT);
        return nullptr;
    }
    m_item = item;
    item->setVisible(false);
    // This sets only the visual parent; the item is still deleted by destroyItem().
    item->setParentItem(m_layer);
    // The page follows the window's size.
    item->setSize(m_layer->size());
    // With the item as context object, the connection ends when the item is destroyed, so reloads
    // do not pile up handlers.
    connect(m_layer, &QQuickItem::widthChanged, item, [this] {
        if (m_item && m_layer)
            m_item->setWidth(m_layer->width());
    });
    connect(m_layer, &QQuickItem::heightChanged, item, [this] {
        if (m_item && m_layer)
            m_item->setHeight(m_layer->height());
    });
    // The engine outlives the item and this runs at every load, so without UniqueConnection the
    // slot would be called once for each load.
    connect(m_context->engine(), &QQmlEngine::quit, this, &QmlPage::onEngineQuit, Qt::UniqueConnection);
    return item;
}

void QmlPage::connectPage(const char* signal, const char* slot)
{
    // SIGNAL() puts a digit before the signature, so signal + 1 logs "2next()" as "next()".
    if (!m_item || !QObject::connect(m_item, signal, this, slot))
        client_log(HALV_EVENT_CAT_BROKER, kLogCritical, HALV_ERR_FAILURE, "%s: page %s lacks %s", "connectPage",
                   m_document.toString().toUtf8().constData(), signal + 1);
}

void QmlPage::showInWindow()
{
    if (!m_layer)
        return;
    // childItems() returns its list by value, so items can leave the layer during the loop. They
    // are only unparented, since their own pages delete them.
    for (QQuickItem* other : m_layer->childItems())
        if (other != m_item)
        {
            other->setVisible(false);
            other->setParentItem(nullptr);
        }
    if (!m_item)
        return;
    m_item->setVisible(true);
    // The widget needs the keyboard focus for key events to reach the item focused inside it.
    if (m_host)
        m_host->setFocus(Qt::OtherFocusReason);
    m_item->forceActiveFocus(Qt::OtherFocusReason);
}

void QmlPage::finishPage(Interaction::EResultType result)
{
    m_result = result;
    m_finished = true;
}
