// qml_sign_in_gallery [--locale de_DE] [output folder]: writes a PNG of every
// QML sign-in page in the states worth seeing, filled with fixture data.
// Run by scripts/screenshot_views.sh.
#include <QApplication>
#include <QMainWindow>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWidget>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "SignInShots.h"
#include "pre_session/view/BrokerUrlInteraction.h"
#include "pre_session/view/ConnectionManagerInteraction.h"
#include "pre_session/view/DisclaimerInteraction.h"
#include "pre_session/view/DomainLoginInteraction.h"
#include "pre_session/view/PasswordChangeInteraction.h"
#include "pre_session/view/RsaPasscodeInteraction.h"
#include "pre_session/view/SmartcardCertSelectInteraction.h"
#include "pre_session/view/SmartcardPinInteraction.h"
#include "pre_session/view/VmListInteraction.h"
#include "pre_session/view/qml/CapsLock.h"
#include "pre_session/view/qml/PreSessionView_Qml.h"
#include "pre_session/view/qml/QmlPage.h"
#include "session_base/settings/SavedConnectionInfo.h"
#include "session_base/settings/SettingsManager.h"
#include "session_base/view/impls/qml/View_Qml.h"

namespace
{
// Depth-first search over the visual tree (childItems), testing the root itself before its
// children, so the first match in that order wins when names repeat. A null root gives null, which
// lets callers feed one lookup straight into another.
QQuickItem* find(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = find(child, name))
            return found;
    return nullptr;
}

// Drives the page host with synthetic mouse and key input and grabs what it renders. It holds only
// references, so the view and the pre-session view must outlive it.
class Gallery
{
public:
    Gallery(View_Qml& view, PreSessionView_Qml& presession) : m_view(view), m_presession(presession)
    {
        // A fixed window size keeps the layout, and with it the pictures, comparable from run to
        // run.
        m_view.getMainWindow()->resize(1100, 760);
    }

    // A page that is itself a QmlPage is searched from its own item, so equal names elsewhere in
    // the scene cannot match. For other interactions, and for null, the dynamic_cast yields null
    // and the search covers the host's whole scene.
    QQuickItem* item(Interaction* page, const char* name)
    {
        auto* qml_page = dynamic_cast<QmlPage*>(page);
        return qml_page ? find(qml_page->pageItem(), name) : find(m_presession.pageHost()->rootObject(), name);
    }
    // Delivers pending events, then renders a frame whose image is thrown away. Rendering makes Qt
    // Quick finish polishing and layout, so that positions read afterwards are current.
    void settle()
    {
        QApplication::processEvents();
        m_presession.pageHost()->grabFramebuffer();
    }
    // A null target is skipped without a message, so a misspelt or absent item name shows up as a
    // picture lacking the expected state, not as a crash.
    void click(QQuickItem* target)
    {
        if (!target)
            return;
        settle();
        // The event goes to the host widget, not to the item, so the item's centre has to be
        // converted to scene coordinates. Whatever lies on top at that point receives the click.
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_presession.pageHost(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        settle();
    }
    void type(QQuickItem* field, const QString& text)
    {
        if (!field)
            return;
        click(field);
        // Keys are sent to the host widget and reach the item with active focus, so focus is
        // forced in case the click alone did not give it. The field is not cleared first.
        field->forceActiveFocus();
        QTest::keyClicks(m_presession.pageHost(), text);
        settle();
    }
    // Centres an optional separate widget over the page, since the host's framebuffer does not
    // contain it. With a page 1100 wide and a dialog 400 wide, the dialog starts at x = 350.
    QImage shot(QWidget* above = nullptr)
    {
        settle();
        QImage image = m_presession.pageHost()->grabFramebuffer();
        if (above)
        {
            QPainter painter(&image);
            const QImage dialog = above->grab().toImage();
            painter.drawImage((image.width() - dialog.width()) / 2, (image.height() - dialog.height()) / 2, dialog);
        }
        return image;
    }

    View_Qml& m_view;
    PreSessionView_Qml& m_presession;
};

// Numbers entries from 1 while alternating on the zero-based index: saved(2) yields Office 1 with
// an empty fifth value and Office 2 with CN=Pool1,OU=Desktops. The steps in main rely on these
// names.
std::vector<SavedConnectionInfo> saved(int count)
{
    std::vector<SavedConnectionInfo> list;
    for (int i = 0; i < count; ++i)
        list.emplace_back("Office " + std::to_string(i + 1), "broker" + std::to_string(i + 1) + ".example.com", "alice",
                          "CORP", i % 2 ? "CN=Pool" + std::to_string(i) + ",OU=Desktops" : "", 2);
    return list;
}

std::vector<ConnectionBrokerClient::DesktopInfo> desktops()
{
    std::vector<ConnectionBrokerClient::DesktopInfo> list;
    for (const char* name : {"Windows A", "Windows B", "Lab Linux"})
    {
        ConnectionBrokerClient::DesktopInfo desktop;
        desktop.name = name;
        desktop.id = std::string("cn=") + name + ",ou=pools";
        // True for Windows A and Windows B, false for Lab Linux, so the list holds both kinds.
        desktop.reset_allowed = name[0] == 'W';
        list.push_back(desktop);
    }
    return list;
}
}  // namespace

int main(int argc, char** argv)
{
    sign_in_shots::GalleryOutput output(argc, argv, "qml_sign_in_gallery");
    // With a count of 1 the view sees just the program name; the locale option and output folder
    // remain for GalleryOutput, which gets the real count.
    int qt_argc = 1;
    SettingsManager settings;
    View_Qml view("Halvane Vorix Client", qt_argc, argv, "", settings, &PreSessionView_Qml::makeEntry);
    output.prepare(QString::fromUtf8(halv_catalogue_dir()));
    // The cast is unchecked and holds only while the factory passed to the view creates a
    // PreSessionView_Qml.
    auto& presession = static_cast<PreSessionView_Qml&>(*view.get_the_presession_view());
    Gallery g(view, presession);
    auto save = [&output](const char* name, const QImage& image) { output.save(name, image); };

    // Pages receive pointers to these lists, so they are locals of main that stay alive across the
    // shots.
    std::vector<SavedConnectionInfo> two = saved(2), five = saved(5), hundred = saved(100);
    // Needs a non-null list, because it is dereferenced to decide on the back button. The editing
    // values repeat the first entry made by saved().
    auto address = [&](const std::vector<SavedConnectionInfo>* list, bool editing) {
        BrokerUrlInteraction* page = presession.get_broker_url_interaction(nullptr);
        page->setSavedConnections(list);
        page->setEditing(editing);
        page->enableBackButton(!list->empty());
        if (editing)
        {
            page->setConnectionName("Office 1");
            page->setBrokerUrl("broker1.example.com");
        }
        presession.show(page);
        return page;
    };
    // An empty list instead of null, which also turns the back button off.
    std::vector<SavedConnectionInfo> none;
    address(&none, false);
    save("address_new", g.shot());
    address(&two, true);
    save("address_editing", g.shot());
    Interaction* page = address(&two, false);
    g.type(g.item(page, "addressInput"), "broker.example.com");
    // Office 2 is already the second saved entry, while the typed address matches neither entry;
    // that clash is the state to be captured.
    g.type(g.item(page, "nameInput"), "Office 2");
    g.click(g.item(page, "connectButton"));
    save("address_name_exists", g.shot());
    address(&hundred, false);
    save("address_100_saved", g.shot());

    ConnectionManagerInteraction* manager = presession.get_connection_manager_interaction({});
    manager->setSavedConnections(&five);
    save("saved_connections", g.shot());
    g.click(g.item(manager, "settings_Office 1"));
    save("saved_connections_settings_menu", g.shot());

    presession.get_error_interaction("Unknown user name or bad password.", ErrorInteraction::ERROR_TYPE_ERROR);
    // The order must follow the numeric values of ESecurityLevel, since the loop index is cast to
    // it: level 0 is saved under the first name. Reordering either side mislabels the pictures.
    const char* levels[] = {"signin_security_error", "signin_security_alert", "signin_security_good"};
    for (int level = 0; level < 3; ++level)
    {
        DomainLoginInteraction* login = presession.get_domain_login_interaction({});
        login->setSecurityIndicator(SecurityIndicatorInteraction::ESecurityLevel(level), "broker.example.com");
        login->set_username("alice");
        login->set_domains({"CORP", "LAB"}, 0);
        presession.show(login);
        if (level == 0)
        {
            presession.show(presession.get_error_interaction("Unknown user name or bad password.",
                                                             ErrorInteraction::ERROR_TYPE_ERROR));
            save("signin_error_bubble", g.shot());
            // The bubble is taken down so that the same level can be captured again without it.
            presession.get_error_interaction("", ErrorInteraction::ERROR_TYPE_ERROR)->hide_interaction();
        }
        save(levels[level], g.shot());
    }
    // Reports Caps Lock as on whatever the real keyboard state, making the shot repeatable.
    set_caps_lock_probe([] { return true; });
    DomainLoginInteraction* login = presession.get_domain_login_interaction({});
    login->set_username("alice");
    login->set_domains({"CORP"}, 0);
    presession.show(login);
    g.type(g.item(login, "passwordInput"), "x");
    save("signin_caps_lock", g.shot());
    // Removes the probe before the later password and PIN shots, which would otherwise be taken
    // with Caps Lock reported as on.
    set_caps_lock_probe(nullptr);

    PasswordChangeInteraction* change = presession.get_password_change_interaction();
    change->set_info("Update password for CORP\\alice");
    presession.show(change);
    g.type(g.item(change, "oldPasswordInput"), "old");
    g.type(g.item(change, "newPasswordInput"), "fresh1");
    // Differs from the new password only in its last character, so the lengths agree and only the
    // contents mismatch.
    g.type(g.item(change, "confirmPasswordInput"), "fresh2");
    save("password_mismatch", g.shot());

    VmListInteraction* list = presession.get_vm_list_interaction();
    list->set_desktop_list(desktops());
    presession.show(list);
    g.click(g.item(list, "cell_Windows B"));
    // Windows B is one of the desktops whose fixture allows a reset; Lab Linux would not show that
    // case.
    g.click(g.item(list, "settings_Windows B"));
    save("desktops_reset_menu", g.shot());

    presession.show(presession.get_disclaimer_interaction("Use these desktops for work only."));
    save("disclaimer", g.shot());
    presession.get_disclaimer_interaction("")->hide_interaction();
    ErrorInteraction* severe = presession.get_error_interaction("The broker ended the session.",
                                                                ErrorInteraction::ERROR_TYPE_CATASTROPHIC);
    presession.show(severe);
    save("severe_error", g.shot());
    // Hidden before the next clicks, which go to the desktop list by position and could otherwise
    // land on the error.
    severe->hide_interaction();
    g.click(g.item(list, "moreButton"));
    // Accepts either entry name, preferring About. If neither exists, the lookup gives null and
    // the click does nothing.
    g.click(find(g.item(list, "moreMenu"), "menuEntry_About") ? find(g.item(list, "moreMenu"), "menuEntry_About")
                                                              : find(g.item(list, "moreMenu"), "menuEntry_Info"));
    save("about", g.shot());

    // Returns the shown page so that a caller can go on to look up its input field.
    auto card_pin = [&](const char* notice, bool pin_pad) {
        SmartcardPinInteraction* pin = presession.get_smartcard_pin_interaction({});
        pin->setSecurityIndicator(SecurityIndicatorInteraction::SECURITY_ALERT, "https://broker.example.com");
        pin->set_card_label("Halvane Demo Card");
        pin->set_notice(notice);
        pin->set_pin_pad(pin_pad);
        presession.show(pin);
        return pin;
    };
    g.type(g.item(card_pin("", false), "pinInput"), "1234");
    save("smartcard_pin", g.shot());
    // In the catalogue's words, as the sign-in shows it.
    presession.show(presession.get_error_interaction(
        QCoreApplication::translate("QWidget", "Incorrect PIN - one attempt remaining before smartcard will lock.")
            .toStdString(),
        ErrorInteraction::ERROR_TYPE_ERROR));
    card_pin("", false);
    save("smartcard_pin_last_chance", g.shot());
    presession.get_error_interaction("", ErrorInteraction::ERROR_TYPE_ERROR)->hide_interaction();
    card_pin("", true);
    save("smartcard_pin_pad", g.shot());
    SmartcardCertSelectInteraction* certificates = presession.get_smartcard_cert_select_interaction(nullptr);
    certificates->set_card_label("Halvane Demo Card");
    const std::string holder_subject = "C = DE, ST = Niedersachsen, L = Braunschweig, O = Halvane Test Organisation, "
                                       "OU = Information Technology, CN = alice, emailAddress = alice@example.org";
    const std::string card_ca = "C = DE, O = Halvane Test Organisation, OU = Card Services, CN = Halvane Card CA";
    // The first two certificates share subject, issuer and holder and differ only in expiry, by
    // one minute, and in the last value. The third omits that last value.
    certificates->set_certificates(
        {{holder_subject, card_ca, "2027-12-16 01:00 UTC", "alice", "3F:9A:0C:71:5E:22:B8:D4"},
         {holder_subject, card_ca, "2027-12-16 01:01 UTC", "alice", "C2:17:6B:E0:94:3D:58:AF"},
         {"C = DE, O = Halvane Test Organisation, CN = Bob Example", card_ca, "2028-06-30 12:00 UTC", "Bob Example"}});
    presession.show(certificates);
    save("smartcard_certificates", g.shot());

    RsaPasscodeInteraction* passcode = presession.get_rsa_passcode_interaction();
    presession.show(passcode);
    // The passcode interaction is drawn over the page when it is also a QWidget; otherwise the
    // cast gives null and the page is saved alone.
    save("securid_above_window", g.shot(dynamic_cast<QWidget*>(passcode)));
    return output.exit_code();
}
