/*
 * Collects a user name, a password and a domain, and passes them between the form and its caller
 * as UTF-8 strings. A caller fills the domain list first and then loads the remembered details,
 * which go only into a form that has no user name yet. Accepting the dialog writes the user name
 * and domain back to the same settings store. The store is held weakly, so loading and saving both
 * do nothing once it is gone.
 */
#include "pre_session/view/qt/DomainLoginInteraction_Qt.h"

#include <QLineEdit>

#include "session_base/settings/SettingsManager.h"
#include "session_base/log/ClientLog.h"
#include "ui_domain_login_interaction.h"

DomainLoginInteraction_Qt::DomainLoginInteraction_Qt(std::weak_ptr<SettingsManager> settings, const QString& title)
    : IndicatedSignInDialog_Qt<DomainLoginInteraction>(std::move(settings)),
      m_ui(std::make_unique<Ui::domain_login_interactionClass>())
{
    // Creates the widgets, so it has to run before any line that reaches through m_ui.
    m_ui->setupUi(this);
    setSecurityIndicatorLabels(m_ui->imgSecurity, m_ui->lblServer);
    setWindowTitle(title);
    // The label names the box; the field inside it, which takes the keys,
    // is read out with the same name.
    m_ui->domain_comboBox->lineEdit()->setAccessibleName(m_ui->lblDomain->text());
    // Tied to accepted rather than finished, so a cancelled dialog leaves the remembered details
    // as they were.
    connect(this, &QDialog::accepted, this, &DomainLoginInteraction_Qt::save_recent_login_details);
}

DomainLoginInteraction_Qt::~DomainLoginInteraction_Qt() = default;

void DomainLoginInteraction_Qt::set_readonly_username(bool readonly)
{
    m_ui->username_lineEdit->setReadOnly(readonly);
    m_ui->username_lineEdit->setEnabled(!readonly);
}

std::string DomainLoginInteraction_Qt::username()
{
    return m_ui->username_lineEdit->text().toStdString();
}

void DomainLoginInteraction_Qt::set_username(const std::string& name)
{
    m_ui->username_lineEdit->setText(QString::fromStdString(name));
}

std::string DomainLoginInteraction_Qt::password()
{
    return m_ui->password_lineEdit->text().toStdString();
}

void DomainLoginInteraction_Qt::set_password(const std::string& password)
{
    m_ui->password_lineEdit->setText(QString::fromStdString(password));
}

std::string DomainLoginInteraction_Qt::domain()
{
    return m_ui->domain_comboBox->currentText().toStdString();
}

void DomainLoginInteraction_Qt::set_domains(const std::vector<std::string>& domains, int selected_index)
{
    QComboBox& box = *m_ui->domain_comboBox;
    // A second call replaces the list instead of adding to it.
    box.clear();
    for (const std::string& name : domains)
        box.addItem(QString::fromStdString(name));
    // Qt makes the first item added to an empty box current by itself, so the wanted index is set
    // after the filling. An index of -1 leaves nothing selected.
    box.setCurrentIndex(selected_index);
}

void DomainLoginInteraction_Qt::select_domain(const std::string& domain)
{
    if (domain.empty())
        return;
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "%s: Non-empty domain", "select_domain");
    // A fixed-string match is a whole-text match that ignores case.
    const int index = m_ui->domain_comboBox->findText(QString::fromStdString(domain), Qt::MatchFixedString);
    // With "CORP" and "LAB" listed, "lab" gives index 1, while "LA" gives -1 because part of a
    // name is no match.
    if (index < 0)
        return;
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "%s: : Found the domain name at index %d", "select_domain",
                      index);
    m_ui->domain_comboBox->setCurrentIndex(index);
}

void DomainLoginInteraction_Qt::load_recent_login_details()
{
    // A user name that is already there wins, and the domain chosen with it is left alone too.
    if (!m_ui->username_lineEdit->text().isEmpty())
        return;
    const std::shared_ptr<SettingsManager> store = settings().lock();
    if (!store)
        return;
    const domain_login_details recent = store->mru_domain_login_details();
    if (recent.username.empty())
        return;
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "%s: Non-empty username", "load_recent_login_details");
    set_username(recent.username);
    // Searches the listed domains only, so set_domains has to come before this call; a remembered
    // domain that is not listed is not typed into the box.
    select_domain(recent.domain);
}

void DomainLoginInteraction_Qt::save_recent_login_details()
{
    const std::shared_ptr<SettingsManager> store = settings().lock();
    if (!store)
        return;
    // Takes the box's text, not its index, so a domain typed by hand is remembered as well. The
    // password is not part of the record.
    store->set_mru_domain_login_details(
        domain_login_details{username(), m_ui->domain_comboBox->currentText().toStdString()});
}

void DomainLoginInteraction_Qt::set_widget_focus()
{
    QWidget* target = m_ui->buttonBox;
    if (m_ui->username_lineEdit->text().isEmpty())
        target = m_ui->username_lineEdit;
    else if (m_ui->password_lineEdit->text().isEmpty())
        target = m_ui->password_lineEdit;
    else if (m_ui->domain_comboBox->count() == 0)
        target = m_ui->domain_comboBox;
    target->setFocus(Qt::OtherFocusReason);
}
