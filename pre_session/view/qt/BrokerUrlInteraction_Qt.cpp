#include "pre_session/view/qt/BrokerUrlInteraction_Qt.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "pre_session/controller/PreSessionController.h"
#include "session_base/settings/SettingsManager.h"
#include "session_base/log/ClientLog.h"
#include "ui_connection_server_interaction.h"

namespace
{
// The editable box completes inline: while the text up to its end is
// selected (as it is whenever the dialog comes back, after Ctrl+A, or past
// a typed start that a recent address completes), the box's completer
// takes Return for itself to accept the completion, and the dialog sees
// nothing. The selection is dropped first, so the text shown stays and
// Return reaches the default button at the first press.
class ReturnReachesTheDialog : public QObject
{
public:
    ReturnReachesTheDialog(QLineEdit& edit, QObject* parent) : QObject(parent), m_edit(edit) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_edit.hasSelectedText())
            m_edit.deselect();
        return false;
    }

private:
    QLineEdit& m_edit;
};
}  // namespace

BrokerUrlInteraction_Qt::BrokerUrlInteraction_Qt(PreSessionController* controller, const QString& title)
    : SignInDialog_Qt<BrokerUrlInteraction>(controller), m_ui(std::make_unique<Ui::connection_server_interactionClass>())
{
    m_ui->setupUi(this);
    setWindowTitle(title);
    // The key reaches the box or its line edit, whichever holds the focus.
    QComboBox& box = *m_ui->broker_comboBox;
    auto* filter = new ReturnReachesTheDialog(*box.lineEdit(), this);
    // The label names the box; the field inside it, which takes the keys,
    // is read out with the same name.
    box.lineEdit()->setAccessibleName(m_ui->label->text());
    box.installEventFilter(filter);
    box.lineEdit()->installEventFilter(filter);
    load_recent_servers();
    connect(this, &QDialog::accepted, this, &BrokerUrlInteraction_Qt::save_recent_servers);
}

BrokerUrlInteraction_Qt::~BrokerUrlInteraction_Qt() = default;

std::shared_ptr<SettingsManager> BrokerUrlInteraction_Qt::settings() const
{
    PreSessionController* phase = controller();
    return phase ? phase->settingsManager().lock() : nullptr;
}

void BrokerUrlInteraction_Qt::load_recent_servers()
{
    const std::shared_ptr<SettingsManager> store = settings();
    if (!store)
        return;
    for (const std::string& server : store->mru_server_list())
        m_ui->broker_comboBox->addItem(QString::fromStdString(server));
}

void BrokerUrlInteraction_Qt::commit_edited_text()
{
    QComboBox& box = *m_ui->broker_comboBox;
    const int index = box.currentIndex();
    const QString text = box.currentText();
    if (index >= 0 && !text.isEmpty() && text != box.itemText(index))
    {
        box.insertItem(0, text);
        box.setCurrentIndex(0);
    }
}

void BrokerUrlInteraction_Qt::save_recent_servers()
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Before committing:");
    display();
    commit_edited_text();
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "After committing:");
    display();

    const QComboBox& box = *m_ui->broker_comboBox;
    std::vector<std::string> servers;
    const int current = box.currentIndex();
    if (current >= 0 && !box.itemText(current).isEmpty())
        servers.push_back(box.itemText(current).toStdString());
    for (int i = 0; i < box.count(); ++i)
        if (i != current && !box.itemText(i).isEmpty())
            servers.push_back(box.itemText(i).toStdString());
    if (const std::shared_ptr<SettingsManager> store = settings())
        store->set_mru_server_list(servers);
}

void BrokerUrlInteraction_Qt::display()
{
    const QComboBox& box = *m_ui->broker_comboBox;
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "curr index= %d, current text=\"%s\"", box.currentIndex(),
                      box.currentText().toUtf8().constData());
    for (int i = 0; i < box.count(); ++i)
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "%d : \"%s\"", i, box.itemText(i).toUtf8().constData());
}

void BrokerUrlInteraction_Qt::setBrokerUrl(const std::string& url)
{
    const QString address = QString::fromStdString(url);
    QComboBox& box = *m_ui->broker_comboBox;
    if (!address.isEmpty() && address != box.currentText())
        box.setEditText(address);
}

void BrokerUrlInteraction_Qt::show_interaction()
{
    m_ui->broker_comboBox->setFocus(Qt::OtherFocusReason);
    SignInDialog_Qt<BrokerUrlInteraction>::show_interaction();
}

std::string BrokerUrlInteraction_Qt::getBrokerUrl()
{
    return m_ui->broker_comboBox->currentText().toStdString();
}

bool BrokerUrlInteraction_Qt::isDirectConnection()
{
    return m_ui->checkBox->isChecked();
}

void BrokerUrlInteraction_Qt::setUseSmartcard(bool use)
{
    m_ui->smartcard_checkBox->setChecked(use);
}

bool BrokerUrlInteraction_Qt::useSmartcard()
{
    return m_ui->smartcard_checkBox->isChecked();
}
