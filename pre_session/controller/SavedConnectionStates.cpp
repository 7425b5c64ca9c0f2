/*
 * Chooses between the list of saved connections and the address page, runs the chosen page, and
 * puts the address, name, type and card choice into the machine for ProbeUrl to read. The
 * constructors do the work and post events, and the reactions then pick the next state. The stored
 * list is read into ConnectionManagement, where SavedConnections finds it. An address left in the
 * machine makes GettingUrl skip its page, so the ways back to the list clear it first.
 */
#include "pre_session/controller/PreSessionStates.h"

#include "pre_session/controller/PreSessionDependencies.h"
#include "pre_session/controller/PreSessionHost.h"
#include "pre_session/view/BrokerUrlInteraction.h"
#include "pre_session/view/ConnectionManagerInteraction.h"
#include "session_base/log/InternalError.h"
#include "session_base/settings/SettingsManager.h"

namespace {

// Run once a page that waits for the user is on the screen: what a first
// connection needs is readied while the user chooses, not after the address
// arrives, and not before the page shows either (OpenSSL's set-up would
// hold back the program's first window).
const std::function<void()>& connections_preparer(PreSessionMachine& m)
{
    return m.dependencies().prepare_connections;
}

std::vector<SavedConnectionInfo> read_saved_connections(PreSessionMachine& machine)
{
    // The settings are held weakly; when they are gone the list is empty, the same as when nothing
    // was stored.
    if (std::shared_ptr<SettingsManager> settings = machine.settingsManager().lock())
        return settings->get_saved_connection_info(SettingsManager::kConnectionInfoApplication);
    return {};
}

std::string trimmed(const std::string& text)
{
    // For " Office \n" the first kept character is at 1 and the last at 6, so six characters
    // remain: "Office". Text of blanks alone gives an empty string, which GettingUrl takes as a
    // connection without a name.
    const char* blanks = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool is_known_type_code(int code)
{
    return code == SavedConnectionInfo::TYPE_DIRECT_HOST || code == SavedConnectionInfo::TYPE_CONNECTION_MANAGER ||
           code == SavedConnectionInfo::TYPE_KELM;
}

}  // namespace

// ---------------------------------------------------------------------------

DecideSavedConnections::DecideSavedConnections(my_context ctx) : PreSessionBase(ctx)
{
    // A constructor cannot transit, so the event that led here is posted again for the reaction to
    // EvBack to choose the state.
    if (triggering<EvBack>())
    {
        post(EvBack());
        return;
    }
    // A leftover editing mark would make GettingUrl show its page even for an address that is
    // already known.
    machine().setEditing(false);
    post(EvNext());
}

sc::result DecideSavedConnections::react(const EvNext&)
{
    if (machine().shouldShowSavedConnections())
        return transit<ConnectionManagement>();
    return transit<GettingUrl>();
}

sc::result DecideSavedConnections::react(const EvBack&)
{
    PreSessionMachine& m = machine();
    // A saved connection the broker wants a card for comes back on the
    // address page, where the card is offered for the next try.
    if (m.shouldShowSavedConnections() && m.isSavedConnection() && !m.smartcard_asked())
    {
        // Without this, choosing a new connection from the list would find the old address in
        // GettingUrl and probe it at once.
        m.setServerUrl(std::string());
        m.setConnectionName(std::string());
        m.setDesktopId(std::string());
        m.setConnectionType(BrokerTypeValues::BROKER_HARDHOST);
        return transit<ConnectionManagement>();
    }
    // GettingUrl is entered by EvBack here, so its page shows with the last address still filled
    // in.
    return transit<GettingUrl>();
}

// ---------------------------------------------------------------------------

ConnectionManagement::ConnectionManagement(my_context ctx) : PreSessionBase(ctx)
{
}

LoadSavedConnections::LoadSavedConnections(my_context ctx) : PreSessionBase(ctx)
{
    std::vector<SavedConnectionInfo> stored = read_saved_connections(machine());
    if (stored.empty())
    {
        post(EvNewConnection());
        return;
    }
    // Kept in the outer state because it must outlive this one: SavedConnections gives its page a
    // pointer to the list.
    context<ConnectionManagement>().connections = std::move(stored);
    post(EvNext());
}

SavedConnections::SavedConnections(my_context ctx) : PreSessionBase(ctx)
{
    PreSessionMachine& m = machine();
    ConnectionManagerInteraction* page = view().get_connection_manager_interaction(m.settingsManager());
    if (missing_interaction(page, "saved connections"))
        return;
    const std::vector<SavedConnectionInfo>& connections = context<ConnectionManagement>().connections;
    page->setSavedConnections(&connections);
    page->setEditing(false);
    // Names left from an earlier choice must not go along with a new one; take_chosen_connection
    // sets them again from the chosen entry.
    m.setUserName(std::string());
    m.setDomain(std::string());
    m.setIsSavedConnection(false);
    // The choice made on this page is the user's own.
    m.setAddressToConfirm(false);

    if (process_run_loop(*page, connections_preparer(m)))
    {
        const Interaction::EResultType result = page->result_interaction();
        m.setNewConn(false);
        m.setEditing(page->getEditing());
        if (m.getEditing())
        {
            // The page gives just a name, so the whole entry is looked up and handed to the
            // machine, where GettingUrl reads it to fill in its page.
            const std::string edited = page->getEditConnection();
            for (const SavedConnectionInfo& entry : connections)
                if (entry.connection_name == edited)
                    m.setEditConnection(entry);
        }
        if (result == Interaction::RESULT_NEW_CONNECTION)
        {
            // Editing an entry also arrives as RESULT_NEW_CONNECTION, so the editing mark tells
            // the two apart.
            if (!m.getEditing())
                m.setNewConn(true);
            post(EvNewConnection());
        }
        else
        {
            take_chosen_connection(page->selectedSavedConnectionName());
            m_goes_on = true;
            post(EvNext());
        }
    }
    view().dismiss(page);
}

sc::result SavedConnections::react(const EvNext&)
{
    // An EvNext that arrives before a connection was chosen on the page must not start a probe.
    if (!m_goes_on)
        return discard_event();
    return transit<ProbeUrl>();
}

void SavedConnections::take_chosen_connection(const std::string& name)
{
    PreSessionMachine& m = machine();
    // The store is read again instead of using the page's list, so the values taken are the
    // current ones. The first entry with the name wins.
    for (const SavedConnectionInfo& entry : read_saved_connections(m))
    {
        if (entry.connection_name != name)
            continue;
        m.setEditConnection(entry);
        m.setDesktopId(entry.desktop_id);
        m.setConnectionName(entry.connection_name);
        m.setDomain(entry.domain);
        m.setUserName(entry.user_name);
        m.setServerUrl(entry.server_url);
        // A stored code outside the three known ones is replaced by 0 before it is converted.
        m.setConnectionType(
            PreSessionMachine::type_from_code(is_known_type_code(entry.connection_type) ? entry.connection_type : 0));
        // The reaction of DecideSavedConnections to EvBack relies on this mark to return to the
        // list after a failed try.
        m.setIsSavedConnection(true);
        m.setSavedConnectionUsesSmartcard(entry.uses_smartcard);
        // The card chosen for it among several is opened again.
        m.choose_card(entry.smartcard_key);
        return;
    }
    // The list on the page came from the store; an entry that vanished since
    // leaves the address as it was.
    internal_error("SavedConnections", __LINE__, InternalErrorCause::OutsideInput);
}

// ---------------------------------------------------------------------------

GettingUrl::GettingUrl(my_context ctx) : PreSessionBase(ctx)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Entered GettingUrl state");
    PreSessionMachine& m = machine();
    BrokerUrlInteraction* page = view().get_broker_url_interaction(m.host().page_controller());
    const std::string url = m.get_server_url();
    const bool entered_by_back = triggering<EvBack>() != nullptr;

    // An address known beforehand goes to the probe without showing the page. After a failed probe
    // EvBack leads here with the same address, and skipping the page then would repeat the failure
    // without end.
    if (!url.empty() && !entered_by_back && !m.getEditing() && !m.addressToConfirm())
    {
        go_on();
        return;
    }
    if (missing_interaction(page, "address"))
        return;
    m.setAddressToConfirm(false);

    // Kept in a member because the page holds a pointer to the list.
    m_stored = read_saved_connections(m);
    std::vector<SavedConnectionInfo>& stored = m_stored;
    page->setSavedConnections(&stored);

    // A reference into the machine: what the page returns is written through it below, so the
    // machine's own entry changes too.
    SavedConnectionInfo& edit = m.getEditConnection();
    // Stays -1 when the edited entry is no longer stored; saving then adds an entry instead of
    // replacing one.
    int edited_index = -1;
    if (m.getEditing())
    {
        page->setEditing(true);
        page->enableBackButton(true);
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Editing Connection %s", edit.connection_name.c_str());
        page->setConnectionName(edit.connection_name);
        page->setDirectConnection(edit.connection_type == SavedConnectionInfo::TYPE_DIRECT_HOST);
        page->setBrokerUrl(edit.server_url);
        for (size_t i = 0; i < stored.size(); ++i)
        {
            if (stored[i].connection_name == edit.connection_name)
            {
                edited_index = static_cast<int>(i);
                page->setOrigIndex(edited_index);
                break;
            }
        }
    }
    else
    {
        page->setEditing(false);
        page->setOrigIndex(0);
        // Going back makes sense just when there is a list with something in it to go back to.
        page->enableBackButton(m.shouldShowSavedConnections() && !stored.empty());
    }
    // Comes after the editing branch, so a current address in the machine takes precedence over
    // the one from the edited entry.
    if (!url.empty())
    {
        page->setBrokerUrl(url);
        std::shared_ptr<SavedConnectionInfo> saved = m.savedConnectionInfo();
        if (saved && !saved->connection_name.empty())
            page->setConnectionName(saved->connection_name);
        page->setDirectConnection(m.connection_type_code() == SavedConnectionInfo::TYPE_DIRECT_HOST);
    }
    // While editing, the entry's own setting decides alone; otherwise the card is preselected if
    // it was chosen before or the last broker asked for it.
    page->setUseSmartcard(m.getEditing() ? edit.uses_smartcard : m.use_smartcard() || m.smartcard_asked());

    if (!process_run_loop(*page, connections_preparer(m)))
    {
        view().dismiss(page);
        return;
    }

    const Interaction::EResultType result = page->result_interaction();
    const std::string address = page->getBrokerUrl();
    const std::string name = trimmed(page->getConnectionName());
    const bool direct = page->isDirectConnection();
    const bool card = page->useSmartcard();

    if (result == Interaction::RESULT_NEXT || result == Interaction::RESULT_SAVE)
    {
        edit.connection_name = name;
        edit.server_url = address;
        // The page tells only direct from not direct, so the broker's kind stays unknown here and
        // ProbeUrl sets it from the client it finds.
        edit.connection_type = direct ? SavedConnectionInfo::TYPE_DIRECT_HOST : SavedConnectionInfo::TYPE_UNKNOWN;
        edit.uses_smartcard = card;
    }

    if (result == Interaction::RESULT_SAVE)
    {
        // Also an edited entry that vanished from the store meanwhile is
        // written anew: keeping the user's work beats dropping it.
        const bool replaces = m.getEditing() && edited_index >= 0;
        // The old name tells the store which entry to replace. If "Office" is renamed to "Head
        // office", edit carries the new name and replaced holds "Office".
        const std::string replaced = replaces ? stored[edited_index].connection_name : std::string();
        if (replaces)
            client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Saving Connection %s as %s", edit.connection_name.c_str(),
                       m.getEditOriginalName().c_str());
        else
            client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Created new saved connection");
        if (std::shared_ptr<SettingsManager> settings = m.settingsManager().lock())
            if (!settings->insert_or_update_saved_connection(edit, replaced, SettingsManager::KnownConnection::Replace))
                tell_connection_not_saved();
        // When the list is in use, EvBack leads to ConnectionManagement, which loads the store
        // again, so the saved entry appears in it.
        post(EvBack());
        view().dismiss(page);
        return;
    }

    if (!name.empty())
    {
        m.createEmptySavedConnectionInfo();
        m.setConnectionName(name);
    }
    else
    {
        m.clearSavedConnectionInfo();
    }
    m.setServerUrl(address);
    m.setConnectionType(direct ? BrokerTypeValues::BROKER_HARDHOST : BrokerTypeValues::BROKER_UNKNOWN);
    m.choose_smartcard(card);
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Direct Connection checkbox was %s", direct ? "selected" : "not selected");
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Smart-card sign-in was %s", card ? "chosen" : "not chosen");
    go_on();
    view().dismiss(page);
}

void GettingUrl::go_on()
{
    // Set before the event is posted, since the reaction to EvNext discards it otherwise.
    m_goes_on = true;
    post(EvNext());
}

sc::result GettingUrl::react(const EvNext&)
{
    if (!m_goes_on)
        return discard_event();
    return transit<ProbeUrl>();
}

sc::result GettingUrl::react(const EvBack&)
{
    PreSessionMachine& m = machine();
    // With no list to return to, the event is left to an outer state.
    if (!m.shouldShowSavedConnections())
        return forward_event();
    // Cleared so that a new connection started from the list opens an empty address page instead
    // of probing the old address.
    m.setServerUrl(std::string());
    m.setConnectionName(std::string());
    m.setConnectionType(BrokerTypeValues::BROKER_UNKNOWN);
    return transit<ConnectionManagement>();
}
