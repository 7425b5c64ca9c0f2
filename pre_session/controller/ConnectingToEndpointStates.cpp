/*
 * Leads from a signed-in broker, or from a directly addressed host, to session details handed to
 * the host application, and then updates the saved connections. ConnectingToEndpoint encloses the
 * steps and holds what they share: the desktop list, the selected id and the window setting. The
 * list is fetched, a desktop is chosen by preset or by the user, and the broker is asked to start
 * it. A direct host has its name resolved into the machine's server address, from which the
 * session record is then built without a broker.
 */
#include "pre_session/controller/PreSessionStates.h"

#include <algorithm>

#include "broker_client_tools/Uri.h"
#include "pre_session/controller/IHostNameResolver.h"
#include "pre_session/controller/PreSessionDependencies.h"
#include "pre_session/controller/PreSessionHost.h"
#include "pre_session/view/VmListInteraction.h"
#include "session_base/settings/SettingsManager.h"
#include "session_base/view/ErrorInteraction.h"

namespace {

using DesktopList = std::vector<ConnectionBrokerClient::DesktopInfo>;

// The member pointer says which field to compare, so one search serves both ids and names. The
// first match wins, so a name used twice gives the earlier desktop. The result points into the
// given list and is valid only while that list stays unchanged; null means no match.
const ConnectionBrokerClient::DesktopInfo* find_desktop(const DesktopList& desktops, const std::string& text,
                                                        std::string ConnectionBrokerClient::DesktopInfo::*field)
{
    for (const auto& desktop : desktops)
        if (desktop.*field == text)
            return &desktop;
    return nullptr;
}

}  // namespace

ConnectingToEndpoint::ConnectingToEndpoint(my_context ctx)
    : PreSessionBase(ctx), m_vm_list_interaction(view().get_vm_list_interaction())
{
    // The page may be missing, so it is tested here and in set_vm_list. ChoosingVm reports its
    // absence when it needs to show it.
    if (m_vm_list_interaction)
        top_state().update_security_indicator(*m_vm_list_interaction);
}

void ConnectingToEndpoint::set_vm_list(DesktopList desktops, size_t unlisted)
{
    // Takes over the list first, so the page and the later lookups by id work from the same
    // desktops.
    m_desktops = std::move(desktops);
    if (m_vm_list_interaction)
    {
        m_vm_list_interaction->set_desktop_list(m_desktops);
        m_vm_list_interaction->set_unlisted_desktops(unlisted);
    }
}

std::string ConnectingToEndpoint::selected_vm_name() const
{
    // Looked up on each call instead of being stored. The name is empty when the selected id is
    // not in the list.
    const auto* desktop = find_desktop(m_desktops, m_selected_id, &ConnectionBrokerClient::DesktopInfo::id);
    return desktop ? desktop->name : std::string();
}

// ---------------------------------------------------------------------------

GettingVmList::GettingVmList(my_context ctx) : ConnectingToEndpointBase(ctx)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Entered GettingVmList state");
    if (!require_client("GettingVmList"))
        return;
    set_status("Querying broker for available desktops");
    client()->send_get_desktop_list_request(bind_alive(&GettingVmList::vm_list_handler));
    wait_on_status();
}

void GettingVmList::vm_list_handler(ConnectionBrokerClient::BrokerResult result,
                                    ConnectionBrokerClient::DesktopListResult list)
{
    if (!take_answer<EvRestart>(result))
        return;
    // A request can succeed and still bring no list. The broker's message is shown, and then the
    // sign-in restarts.
    if (list.value != ConnectionBrokerClient::DesktopListResult::DESKTOP_LIST_RECEIVED)
    {
        display_error(ConnectionBrokerClient::Severity(3), "Vm List Handler", list.message, "");
        post(EvRestart());
        return;
    }
    // Logged before the list is moved away below.
    for (const auto& desktop : list.desktops)
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Desktop: name='%s %s'", desktop.name.c_str(), desktop.id.c_str());
    // The list is stored in the enclosing state before the event is posted, so ChoosingVm finds it
    // there on entry.
    context<ConnectingToEndpoint>().set_vm_list(std::move(list.desktops), list.unlisted);
    post(EvVmListReceived());
}

// ---------------------------------------------------------------------------

ChoosingVm::ChoosingVm(my_context ctx) : ConnectingToEndpointBase(ctx)
{
    ConnectingToEndpoint& endpoint = context<ConnectingToEndpoint>();
    // An empty list must end here: let_user_choose takes the first desktop without testing for
    // one.
    if (endpoint.get_vm_list().empty())
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogCritical, HALV_OK, "No desktops provisioned on this broker.");
        ErrorInteraction* error = view().get_error_interaction(std::string(), ErrorInteraction::ERROR_TYPE_CATASTROPHIC);
        if (error)
        {
            error->setErrorMsg(Interaction::translate("No desktops on this broker."));
            process_run_loop(*error);
        }
        post(EvCancel());
        return;
    }
    // The machine's window setting is the starting value. The page shows it, and the user's answer
    // replaces it when a desktop is chosen.
    endpoint.select_viewWindowed(machine().getViewWindowed());
    // A user who steps back gets the list even when a desktop is preset. Otherwise the same
    // desktop would be picked again at once.
    if (!triggering<EvBack>() && choose_automatically())
        return;
    let_user_choose();
}

// True means that the matter is settled, not that the desktop was found: for an unknown one,
// choose_by has shown the error and posted EvCancel, and the list must not open after that. The id
// is tried before the name, and a preset id that is not found does not fall back to the name.
bool ChoosingVm::choose_automatically()
{
    PreSessionMachine& m = machine();
    const DesktopList& desktops = context<ConnectingToEndpoint>().get_vm_list();
    if (!m.getDesktopId().empty())
    {
        chooseVmById(m.getDesktopId(), desktops);
        return true;
    }
    if (!m.get_desktop_name().empty())
    {
        chooseVm(m.get_desktop_name(), desktops);
        return true;
    }
    return false;
}

void ChoosingVm::let_user_choose()
{
    PreSessionMachine& m = machine();
    ConnectingToEndpoint& endpoint = context<ConnectingToEndpoint>();
    VmListInteraction* page = endpoint.getVmListInteraction();
    // Tested before the first use of the page, as everything below calls it directly.
    if (missing_interaction(page, "desktop list"))
        return;
    // The list stays as the broker gave it; only a connection being edited
    // needs an order of its own, and so a copy.
    const DesktopList& offered = endpoint.get_vm_list();
    DesktopList edited_order;
    page->setViewWindowed(endpoint.selected_viewWindowed());
    // Stands when the page reports neither a known id nor a known name. The caller has made sure
    // that there is a first desktop.
    std::string chosen = offered.front().id;

    SavedConnectionInfo& edit = m.getEditConnection();
    page->setEditing(false);
    // A connection name is enough to put the page in editing mode. The reordering below follows
    // getEditing, which is a separate flag.
    if (!edit.connection_name.empty())
    {
        page->setEditing(true);
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Editing Connection %s", edit.connection_name.c_str());
    }
    if (m.getEditing())
    {
        edited_order = offered;
        auto found = std::find_if(edited_order.begin(), edited_order.end(),
                                  [&edit](const auto& desktop) { return desktop.id == edit.desktop_id; });
        // Brings the connection's own desktop to the front and moves those before it back by one:
        // A, B, C, D with C stored becomes C, A, B, D. If the broker no longer offers it, the
        // order stays as it was.
        if (found != edited_order.end())
            std::rotate(edited_order.begin(), found, found + 1);
        page->set_desktop_list(edited_order);
    }
    // Binds to one of the two lists without copying. They hold the same desktops, so the order
    // matters only for a name used twice, where the first match wins.
    const DesktopList& desktops = m.getEditing() ? edited_order : offered;

    for (;;)
    {
        // The wait shows the page itself: showing it here as well would
        // publish it twice and drop a choice made between the two.
        if (!process_run_loop(*page))
        {
            // Ended without an answer (the card taken out, say): the list
            // goes too, or it would stay open behind the next page.
            view().dismiss(page);
            return;
        }
        const Interaction::EResultType result = page->result_interaction();
        // On this page the result asks for a reset of the selected desktop. The request is sent
        // and the page is shown again; the answer goes to resetDesktopHandler.
        if (result == Interaction::RESULT_NEW_CONNECTION)
        {
            const std::string reset_id = page->desktop_id();
            client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Resetting desktop: %s", reset_id.c_str());
            if (require_client("ChoosingVm"))
                client()->send_reset_desktop(reset_id, bind_alive(&ChoosingVm::resetDesktopHandler));
            continue;
        }

        // Names need not be unique: the id the view reports decides when it
        // names an offered desktop, the selected name only otherwise.
        const std::string reported_id = page->desktop_id();
        // With two desktops called "Office", the name would give the first of them, while the id
        // gives the one that was selected.
        const auto* by_id = reported_id.empty()
                                ? nullptr
                                : find_desktop(desktops, reported_id, &ConnectionBrokerClient::DesktopInfo::id);
        if (by_id)
            chosen = by_id->id;
        else if (const auto* by_name =
                     find_desktop(desktops, page->getSelectedCell(), &ConnectionBrokerClient::DesktopInfo::name))
            chosen = by_name->id;

        // While a connection is edited, Next saves it and then goes on to connect. Save stores it
        // and ends with EvVMSaved, without connecting.
        if (result == Interaction::RESULT_SAVE || (m.getEditing() && result == Interaction::RESULT_NEXT))
        {
            // An edited connection is stored under the name it had before. One renamed from "Lab"
            // to "Office" is passed on with the key "Lab", which is how the old entry is known.
            const std::string key = m.getEditing() ? m.getEditOriginalName() : edit.connection_name;
            client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Saving Connection %s as %s", edit.connection_name.c_str(), key.c_str());
            edit.desktop_id = chosen;
            // Saved as signed in: a connection reached with the card opens
            // the card next time, one reached without it does not.
            edit.uses_smartcard = m.smartcard().ready();
            // The settings are held weakly. If they are already gone, the save is skipped and the
            // flow goes on.
            if (std::shared_ptr<SettingsManager> settings = m.settingsManager().lock())
                if (!settings->insert_or_update_saved_connection(edit, key, SettingsManager::KnownConnection::Replace))
                    tell_connection_not_saved();
        }
        if (result == Interaction::RESULT_SAVE)
        {
            post(EvVMSaved());
            return;
        }
        // Stored in the enclosing state before the event is posted, because ConnectingToDesktop
        // reads the id from there.
        endpoint.select_vm(chosen);
        endpoint.select_viewWindowed(page->getViewWindowed());
        post(EvVmChosen());
        return;
    }
}

bool ChoosingVm::chooseVmById(const std::string& id, const DesktopList& desktops)
{
    return choose_by(id, desktops, &ConnectionBrokerClient::DesktopInfo::id);
}

bool ChoosingVm::chooseVm(const std::string& name, const DesktopList& desktops)
{
    return choose_by(name, desktops, &ConnectionBrokerClient::DesktopInfo::name);
}

// Posts exactly one event in either case: EvVmChosen with the id selected, or EvCancel once the
// error page is closed. Even a match by name selects the id, so the later steps work with ids
// alone.
bool ChoosingVm::choose_by(const std::string& text, const DesktopList& desktops,
                           std::string ConnectionBrokerClient::DesktopInfo::*field)
{
    if (const auto* desktop = find_desktop(desktops, text, field))
    {
        context<ConnectingToEndpoint>().select_vm(desktop->id);
        post(EvVmChosen());
        return true;
    }
    client_log(HALV_EVENT_CAT_BROKER, kLogCritical, HALV_OK, "Could not find desktop: %s", text.c_str());
    ErrorInteraction* error = view().get_error_interaction(std::string(), ErrorInteraction::ERROR_TYPE_CATASTROPHIC);
    if (error)
    {
        error->setErrorMsg(Interaction::translate("Could not connect to desktop ") + text);
        process_run_loop(*error);
    }
    post(EvCancel());
    return false;
}

void ChoosingVm::resetDesktopHandler(ConnectionBrokerClient::BrokerResult result)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogCritical, HALV_OK, "reset desktop result returned %s", result.is_error ? "error" : "ok");
    // Success posts nothing, so a reset that worked does not move the user out of the list.
    if (!result.is_error)
        return;
    display_error(result);
    post(EvBack());
}

// ---------------------------------------------------------------------------

ResolvingHardhostName::ResolvingHardhostName(my_context ctx) : ConnectingToEndpointBase(ctx)
{
    set_status("Connecting to remote desktop");
    PreSessionMachine& m = machine();
    const std::string host = Uri(m.get_server_url()).host;
    if (host.empty())
    {
        display_error(ConnectionBrokerClient::Severity(2), "Resolving Hardhost Name",
                      Interaction::translate("Bad hostname, URI, or address"), "");
        post(EvBack());
        return;
    }
    // The factory may be unset or may return null. Both cases end in the loop's first pass as a
    // host name that could not be resolved.
    const auto& make_resolver = m.dependencies().make_resolver;
    std::shared_ptr<IHostNameResolver> resolver = make_resolver ? make_resolver() : nullptr;
    if (resolver)
        resolver->resolve(host);

    // The lookup may take long; the view is polled meanwhile so that the
    // window stays alive and the user can give up.
    StatusInteraction* status = view().get_status_interaction();
    if (status)
    {
        // Cleared before the loop starts, because a finished status page is taken there as the
        // user giving up.
        status->setFinished(false);
        view().show(status);
    }
    for (;;)
    {
        // The lookup is advanced and tested before the view is polled, so an answer that is
        // already there is used even if the user is about to give up.
        if (resolver)
            resolver->update();
        if (!resolver || resolver->isFinished())
        {
            IHostNameResolver::AddressList addresses;
            // The order of the tests matters: addresses is asked only of an existing resolver, and
            // the use of the first address below relies on the list not being empty.
            if (!resolver || !resolver->addresses(addresses) || addresses.empty())
            {
                display_error(ConnectionBrokerClient::Severity(2), "Resolving Hardhost Name",
                              Interaction::translate("Could not resolve Hardhost name"), "");
                post(EvBack());
                return;
            }
            // Replaces the name the user gave with the first address found, which
            // connect_direct_host then uses as the IP address of the session.
            m.setServerUrl(addresses.front());
            post(EvNext());
            return;
        }
        view().update();
        if (status && status->isFinished())
        {
            // Closing the application still ends the sign-in.
            if (status->result_interaction() == Interaction::RESULT_QUIT)
                post(EvQuit());
            else
                post(EvBack());
            return;
        }
        // The resolver cannot be null here, since a missing one has already left the loop above.
        iUpdate* waiting_order[] = {resolver.get(), &view()};
        pause_after_pass(waiting_order, 2, m.dependencies().clock, m.sleeper());
    }
}

// ---------------------------------------------------------------------------

ConnectingToDesktop::ConnectingToDesktop(my_context ctx) : ConnectingToEndpointBase(ctx)
{
    if (triggering<EvVmChosen>())
        connect_broker_desktop();
    else
        connect_direct_host();
}

void ConnectingToDesktop::connect_broker_desktop()
{
    if (!require_client("ConnectingToDesktop"))
        return;
    // The status is set before the request, and the wait begins after it; handle_start_session
    // then decides where to go.
    set_status("Connecting to remote desktop");
    client()->send_connect_to_desktop(context<ConnectingToEndpoint>().selected_vm(),
                                      bind_alive(&ConnectingToDesktop::handle_start_session));
    wait_on_status();
}

// Fills in the record that a broker would otherwise send, so the host application gets its session
// details in the same form either way. Nothing is requested, so there is no answer to wait for and
// EvNext is posted at once.
void ConnectingToDesktop::connect_direct_host()
{
    set_status("Connecting to workstation");
    PreSessionMachine& m = machine();
    ConnectionBrokerClient::DesktopConnectionResult record;
    record.target.ip_address = m.get_server_url();
    record.target.port = "4172";
    record.target.connect_tag = "pri0";
    // A host addressed directly has no broker to grant or refuse USB; it is
    // permitted, as the broker protocols default to.
    record.usb_enabled = true;
    m.host().set_session_details(record, Interaction::translate("Workstation"),
                                                       m.get_server_url());
    post(EvNext());
}

void ConnectingToDesktop::handle_start_session(ConnectionBrokerClient::BrokerResult result,
                                               ConnectionBrokerClient::DesktopConnectionResult connection)
{
    // An answer that take_answer turns down stops here, before the connection result is read.
    if (!take_answer<EvRestart>(result))
        return;
    PreSessionMachine& m = machine();
    ConnectingToEndpoint& endpoint = context<ConnectingToEndpoint>();
    if (connection.value == ConnectionBrokerClient::DesktopConnectionResult::DESKTOP_CONNECTED)
    {
        // The user and the desktop's name label the session windows, as the
        // directly addressed host's pair does.
        m.host().set_session_details(connection, m.get_username(), endpoint.selected_vm_name());
        // Kept in the machine, which outlives this state: with an id set there, ChoosingVm picks
        // the same desktop next time without showing the list.
        m.setDesktopId(endpoint.selected_vm());
        m.setViewWindowed(endpoint.selected_viewWindowed());
        // The session details are already handed over, so the broker is no longer needed. The
        // logout is sent before the disconnect because it travels over that connection.
        client()->send_do_logout(bind_alive(&ConnectingToDesktop::logout_handler));
        client()->disconnect_from_broker();
        post(EvNext());
        return;
    }
    // Without a preset id or name the user picked from the list, so a step back lets them pick
    // another desktop.
    if (m.getDesktopId().empty() && m.get_desktop_name().empty())
    {
        display_error(ConnectionBrokerClient::Severity(2), "Starting Session", connection.message, connection.detail);
        post(EvBack());
        return;
    }
    display_error(ConnectionBrokerClient::Severity(3), "Starting Session", connection.message, connection.detail);
    // The preset is forgotten before the restart. Otherwise choose_automatically would take the
    // desktop that has just failed, again and again.
    m.setDesktopId(std::string());
    m.setDesktopName(std::string());
    post(EvRestart());
}

// Empty because nothing depends on the answer: EvNext is posted without waiting for it.
void ConnectingToDesktop::logout_handler(ConnectionBrokerClient::BrokerResult)
{
}

// ---------------------------------------------------------------------------

WhichDisconnect::WhichDisconnect(my_context ctx) : ConnectingToEndpointBase(ctx)
{
    // A broker whose hello already counted as authenticated leads to a restart, any other to a
    // step back.
    if (machine().get_no_auth())
        post(EvRestart());
    else
        post(EvBack());
    // Cleared only after it has been read above. The next accepted hello sets it anew.
    machine().set_no_auth(false);
}

// ---------------------------------------------------------------------------

WritingSavedConnection::WritingSavedConnection(my_context ctx) : my_base(ctx)
{
    PreSessionMachine& m = outermost_context();
    std::shared_ptr<SavedConnectionInfo> record = m.savedConnectionInfo();
    // The record must exist and have a name that does not begin with a space: "Office" is stored,
    // " Office" is not. The null test comes first because the others read the record.
    const bool nameable = record && !record->connection_name.empty() && record->connection_name[0] != ' ';
    // While a connection is edited, let_user_choose has already stored it on Next, so it is not
    // written again here.
    if (!m.getEditing() && nameable)
    {
        // A known connection stays as stored, except that one first signed
        // in to with a card remembers to open the card next time.
        const bool card_first_used =
            m.smartcard().ready() && (!record->uses_smartcard || record->smartcard_key != m.smartcard_key());
        // Holds also for a connection that already uses a card, but with another key. The use is
        // noted before the write below, which replaces a known entry in this case and otherwise
        // keeps it.
        if (card_first_used)
            m.note_smartcard_used();
        if (std::shared_ptr<SettingsManager> settings = m.settingsManager().lock())
            settings->insert_or_update_saved_connection(*record, record->connection_name,
                                                        card_first_used ? SettingsManager::KnownConnection::Replace
                                                                        : SettingsManager::KnownConnection::Keep);
    }
    // Stands outside the condition above, so a connection picked from the saved ones is brought up
    // to date even when no record was written.
    remember_card_for_chosen_connection(m);
    // Posted whatever became of the saving, so a session is never held up by it.
    post_event(EvSessionEstablished());
}

// A connection picked from the saved ones and signed in to with a card for
// the first time opens the card from now on.
void WritingSavedConnection::remember_card_for_chosen_connection(PreSessionMachine& m)
{
    // Without a ready card there is no key to remember, and a connection not picked from the saved
    // ones has no entry to update here.
    if (!m.smartcard().ready() || !m.isSavedConnection())
        return;
    std::shared_ptr<SettingsManager> settings = m.settingsManager().lock();
    if (!settings)
        return;
    const std::string name = m.getEditOriginalName();
    // Each entry is a copy, so it can be changed freely. Nothing is stored until it is handed back
    // to the settings.
    for (SavedConnectionInfo entry : settings->get_saved_connection_info(SettingsManager::kConnectionInfoApplication))
    {
        if (entry.connection_name != name)
            continue;
        // Nothing is written when the connection already opens this same card. A card with another
        // key still goes on to the update.
        if (m.savedConnectionUsesSmartcard() && entry.smartcard_key == m.smartcard_key())
            return;
        entry.uses_smartcard = true;
        entry.smartcard_key = m.smartcard_key();
        // The whole entry goes back with only the two card fields changed, so its other fields
        // keep their stored values.
        settings->insert_or_update_saved_connection(entry, name, SettingsManager::KnownConnection::Replace);
        // Keeps the machine in step with the stored entry, so the check above ends early the next
        // time the same card is used.
        m.setSavedConnectionUsesSmartcard(true);
        return;
    }
}
