/*
 * Fills sign-in dialogs with fixture data and writes pictures of them as PNG files. make_shots
 * returns names paired with bare widget pointers; the widgets are owned by the view or by the
 * caller's `keep`, so both must outlive the list. A gallery program reads its command line into
 * GalleryOutput, calls prepare, then make_shots, and at last save for each grabbed image. prepare
 * has to come before the dialogs are made, since a text fetched through Qt's translation earlier
 * stays in the source language. Failed writes are counted and decide the exit code.
 */
#include "SignInShots.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTranslator>

#include <cstdio>
#include <cstring>

#include "broker_client_utils/X509CertInfo.h"
#include "pre_session/view/BrokerUrlInteraction.h"
#include "pre_session/view/DisclaimerInteraction.h"
#include "pre_session/view/EnterTokenInteraction.h"
#include "pre_session/view/WaitForNextTokenInteraction.h"
#include "pre_session/view/DomainLoginInteraction.h"
#include "pre_session/view/EnterPinInteraction.h"
#include "pre_session/view/PasswordChangeInteraction.h"
#include "pre_session/view/RsaPasscodeInteraction.h"
#include "pre_session/view/SmartcardCertSelectInteraction.h"
#include "pre_session/view/VmListInteraction.h"
#include "session_base/settings/SettingsManager.h"
#include "pre_session/view/qt/CertFailInteraction_Qt.h"
#include "pre_session/view/qt/CertViewInteraction_Qt.h"
#include "pre_session/view/qt/DomainLoginInteraction_Qt.h"
#include "pre_session/view/qt/PreSessionView_Qt.h"
#include "session_base/view/StatusInteraction.h"
#include "session_base/view/impls/qt/View_Qt.h"
#include "tests/fixtures/tls/test_certs.h"

namespace sign_in_shots
{
namespace
{
// Crosses from the interaction side of a dialog to its widget side. The cast gives null for an
// interaction that is no widget, so make_shots relies on the Qt view handing out widgets.
QWidget* widget(Interaction* interaction)
{
    return dynamic_cast<QWidget*>(interaction);
}

Security::X509CertInfo test_certificate()
{
    const halv_test::TestPki& pki = halv_test::test_pki();
    Security::X509CertInfo info;
    info.load_from_cert(pki.self_signed.cert.get());
    return info;
}

// Only the middle desktop may be reset. "Lab Workstation" is also the middle one when the three
// are sorted by name or by id, so row 1 is the resettable row in any of these orders.
std::vector<ConnectionBrokerClient::DesktopInfo> fixture_desktops()
{
    const struct
    {
        const char* name;
        const char* id;
        bool resettable;
    } rows[] = {{"Office Desktop", "office", false}, {"Lab Workstation", "lab", true}, {"Kiosk", "kiosk", false}};
    std::vector<ConnectionBrokerClient::DesktopInfo> desktops;
    for (const auto& row : rows)
    {
        ConnectionBrokerClient::DesktopInfo desktop;
        desktop.name = row.name;
        desktop.id = row.id;
        desktop.reset_allowed = row.resettable;
        desktops.push_back(desktop);
    }
    return desktops;
}

// Twelve numbered sentences without line breaks, about a thousand characters in all, so that the
// text outgrows the dialog and has to scroll.
std::string long_disclaimer()
{
    std::string text;
    for (int i = 1; i <= 12; ++i)
        text += "Section " + std::to_string(i) +
                ": these desktops are for authorised work only; every session may be recorded. ";
    return text;
}

// Types into a field as the user would, so that the dialog's checks run.
void type(QWidget* dialog, const char* field, const char* text)
{
    // Key clicks raise textEdited as well as textChanged, while setText would raise only the
    // latter. A field name the dialog lacks is passed over silently and nothing is typed.
    if (auto* edit = dialog->findChild<QLineEdit*>(field))
        QTest::keyClicks(edit, text);
}
}  // namespace

// All dialogs are filled before the caller grabs the first one, so each must hold its state until
// then. Two pictures of one kind therefore need two objects, which is why some dialogs are
// constructed here and not asked of the view.
std::vector<Shot> make_shots(View_Qt& view, PreSessionView_Qt& presession,
                             std::vector<std::shared_ptr<QWidget>>& keep)
{
    std::vector<Shot> shots;
    const std::string address = "broker.example.com";

    shots.push_back({"address", widget(presession.get_broker_url_interaction(nullptr))});

    const QString title = QString::fromStdString(view.applicationName());
    // Indexed by the number that is cast to ESecurityLevel below, so the names must stand in the
    // order of its values: level 2 gives "sign_in_level2_verified" and ESecurityLevel(2).
    const char* const level_names[] = {"sign_in_level0_not_verified", "sign_in_level1_trusted_by_user",
                                       "sign_in_level2_verified"};
    for (int level = 0; level <= 2; ++level)
    {
        // The empty weak_ptr locks to null, so this dialog has no settings store behind it.
        auto login = std::make_shared<DomainLoginInteraction_Qt>(std::weak_ptr<SettingsManager>(), title);
        login->setSecurityIndicator(SecurityIndicatorInteraction::ESecurityLevel(level), address);
        login->set_domains({"CORP", "LAB"}, 0);
        login->set_username("alice");
        // A Shot holds only a bare pointer; without this the dialog would be destroyed at the end
        // of the loop pass.
        keep.push_back(login);
        shots.push_back({level_names[level], login.get()});
    }

    PasswordChangeInteraction* change = presession.get_password_change_interaction();
    change->set_info("Update password for CORP\\alice");
    QWidget* change_dialog = widget(change);
    change_dialog->show();
    type(change_dialog, "old_pwd_lineEdit", "Old-Pa55");
    type(change_dialog, "new_pwd_lineEdit_1", "Fresh-Pa55");
    // Differs from the first entry only in its last character, 6 against 5, which makes the
    // mismatch to be shown.
    type(change_dialog, "new_pwd_lineEdit_2", "Fresh-Pa56");
    shots.push_back({"password_change_mismatch", change_dialog});

    EnterPinInteraction* pin = presession.get_enter_pin_interaction({});
    QWidget* pin_dialog = widget(pin);
    pin_dialog->show();
    type(pin_dialog, "pin_lineEdit", "4321");
    // 4322 against 4321 above, the same kind of mismatch for the PIN.
    type(pin_dialog, "pin_lineEdit_2", "4322");
    shots.push_back({"new_pin_mismatch", pin_dialog});

    RsaPasscodeInteraction* passcode = presession.get_rsa_passcode_interaction();
    passcode->setSecurityIndicator(SecurityIndicatorInteraction::SECURITY_GOOD, address);
    passcode->set_username("erin");
    shots.push_back({"securid_passcode", widget(passcode)});
    shots.push_back({"securid_next_token", widget(presession.get_enter_token_interaction())});
    shots.push_back({"securid_wait", widget(presession.get_wait_for_next_token_interaction({}))});

    // One self-signed certificate serves the warning, the refusal and the details.
    const Security::X509CertInfo cert = test_certificate();
    shots.push_back({"certificate_warning",
                     widget(presession.get_cert_fail_interaction(
                         true, "the certificate is unverifiable and differs from the earlier unverifiable certificate.",
                         cert, "127.0.0.1:8443"))});
    // The view keeps only the last failure dialog; this one is kept here.
    auto refused = std::make_shared<CertFailInteraction_Qt>(false, "self-signed certificate", cert, "127.0.0.1:8443",
                                                            title);
    keep.push_back(refused);
    shots.push_back({"certificate_refused", refused.get()});
    auto details = std::make_shared<CertViewInteraction_Qt>(cert, title);
    keep.push_back(details);
    shots.push_back({"certificate_details", details.get()});

    // Two of the card's certificates of one holder, named as the card's
    // texts name them: their rows would read alike but for the fingerprints.
    SmartcardCertSelectInteraction* certificates = presession.get_smartcard_cert_select_interaction(nullptr);
    certificates->set_card_label("Halvane Demo Card");
    const std::string holder_subject = "C = DE, ST = Niedersachsen, L = Braunschweig, O = Halvane Test Organisation, "
                                       "OU = Information Technology, CN = alice, emailAddress = alice@example.org";
    const std::string card_ca = "C = DE, O = Halvane Test Organisation, OU = Card Services, CN = Halvane Card CA";
    // The first two expire one minute apart and share everything else but the fingerprint. The
    // third leaves the fingerprint out, so that case is in the picture too.
    certificates->set_certificates(
        {{holder_subject, card_ca, "2027-12-16 01:00 UTC", "alice", "3F:9A:0C:71:5E:22:B8:D4"},
         {holder_subject, card_ca, "2027-12-16 01:01 UTC", "alice", "C2:17:6B:E0:94:3D:58:AF"},
         {"C = DE, O = Halvane Test Organisation, CN = Bob Example", card_ca, "2028-06-30 12:00 UTC", "Bob Example"}});
    shots.push_back({"smartcard_certificates", widget(certificates)});

    shots.push_back({"disclaimer_scrolling", widget(presession.get_disclaimer_interaction(long_disclaimer()))});

    VmListInteraction* desktops = presession.get_vm_list_interaction();
    desktops->setSecurityIndicator(SecurityIndicatorInteraction::SECURITY_ALERT, address);
    desktops->set_desktop_list(fixture_desktops());
    // The row can be selected only once set_desktop_list has filled the table.
    widget(desktops)->findChild<QTableWidget*>("desktopList")->selectRow(1);
    shots.push_back({"desktop_list_resettable_row", widget(desktops)});

    StatusInteraction* status = presession.get_status_interaction();
    status->set_my_status_text("Authenticating", "sign_in_gallery");
    shots.push_back({"status", widget(status)});
    shots.push_back({"error", widget(presession.get_error_interaction("Incorrect user name or password.",
                                                                       ErrorInteraction::ERROR_TYPE_ERROR))});
    return shots;
}

bool load_translations(const QString& locale, const QString& catalogue_folder)
{
    // installTranslator keeps the pointer without taking ownership, so both translators must
    // outlive this call. Loading again replaces what they held.
    static QTranslator client;
    static QTranslator qt;
    // QTranslator::load falls back by cutting the name at underscores: for "de_DE" it tries
    // vorix_de_DE and then vorix_de, so a catalogue for the language alone also counts as found.
    const bool found = client.load("vorix_" + locale, catalogue_folder);
    if (found)
        QCoreApplication::installTranslator(&client);
    // Qt's own texts are loaded independently of the client's; their absence does not change the
    // result.
    if (qt.load("qtbase_" + locale, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qt);
    return found;
}

// "--locale de_DE shots" gives the locale de_DE and the folder shots. The folder starts as the
// program's name, and the last plain argument wins. The check on i + 1 keeps the read of the
// locale's value inside argv.
GalleryOutput::GalleryOutput(int argc, char** argv, const char* program) : m_program(program), m_folder(program)
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--locale") == 0 && i + 1 < argc)
            m_locale = argv[++i];
        else
            m_folder = argv[i];
    }
}

// Needs the application object to exist, as translators are installed on it. A missing catalogue
// is only reported and leaves the exit code alone; a folder that cannot be made shows up later as
// failed saves.
void GalleryOutput::prepare(const QString& catalogue_folder) const
{
    QDir().mkpath(QString::fromStdString(m_folder));
    if (!m_locale.empty() && !load_translations(QString::fromStdString(m_locale), catalogue_folder))
        std::fprintf(stderr, "%s: no catalogue for %s in %s\n", m_program.c_str(), m_locale.c_str(),
                     catalogue_folder.toLocal8Bit().constData());
}

void GalleryOutput::save(const std::string& name, const QImage& image)
{
    // For "status" in the folder shots this gives shots/status_de_DE.png with a locale and
    // shots/status.png without, so runs in several languages can share a folder.
    const std::string file = m_folder + "/" + name + (m_locale.empty() ? "" : "_" + m_locale) + ".png";
    if (image.save(QString::fromStdString(file), "PNG"))
    {
        std::printf("%s\n", file.c_str());
        return;
    }
    std::fprintf(stderr, "%s: cannot write %s\n", m_program.c_str(), file.c_str());
    // The run goes on with the next picture; exit_code turns a count above zero into 1.
    ++m_failures;
}
}  // namespace sign_in_shots
