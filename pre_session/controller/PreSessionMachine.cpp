/*
 * Holds the values the sign-in states share and passes requests for the view, settings,
 * dependencies and broker client on to the host. Several values live twice, in the options of the
 * phase and in the saved connection, and their setters write both so that the two agree. That
 * works only for a record that exists at the time of the call: one created later starts without
 * the earlier values. The host and the session data are held by reference and must outlive the
 * machine.
 */
#include "pre_session/controller/PreSessionMachine.h"

#include "pre_session/controller/PreSessionDependencies.h"
#include "pre_session/controller/PreSessionHost.h"
#include "pre_session/controller/PreSessionRunLoop.h"
#include "pre_session/controller/PreSessionStates.h"
#include "pre_session/view/PreSessionView.h"
#include "session_base/settings/PervasiveSessionData.h"
#include "session_base/view/View.h"

PreSessionMachine::PreSessionMachine(PreSessionHost& host, PervasiveSessionData& data)
    : m_host(host), m_data(data)
{
}

PreSessionMachine::~PreSessionMachine()
{
    // Active states still reach the view and the host from their exit
    // actions, so they go while both are alive.
    terminate();
}

// Enters no state: that is done by the chart's own initiate(), which should come afterwards so
// that the first states find the options in place. Without a view only the options are stored.
void PreSessionMachine::initialize(const PreSessionOptions& options)
{
    m_options = options;
    PreSessionView* view = get_pre_session_view();
    if (view)
        view->show(view->get_launchInteraction());
}

PreSessionView* PreSessionMachine::get_pre_session_view() const
{
    return m_host.pre_session_view();
}

View* PreSessionMachine::get_view() const
{
    return m_data.view;
}

std::weak_ptr<SettingsManager> PreSessionMachine::settingsManager() const
{
    return m_host.settingsManager();
}

const PreSessionDependencies& PreSessionMachine::dependencies() const
{
    return m_host.dependencies();
}

RunLoopSleeper PreSessionMachine::sleeper() const
{
    return m_host.dependencies().sleep;
}

bool PreSessionMachine::use_smartcard() const
{
    // Any one of the three sources is enough, so a "no" has to clear them all, which
    // choose_smartcard does.
    return m_options.use_smartcard || m_saved_connection_uses_card ||
           (m_saved_connection && m_saved_connection->uses_smartcard);
}

void PreSessionMachine::choose_smartcard(bool use)
{
    m_options.use_smartcard = use;
    // This flag can only be lowered here. With use true a false flag stays false, since m_options
    // already carries the yes; with use false all three sources end up false.
    m_saved_connection_uses_card = m_saved_connection_uses_card && use;
    if (m_saved_connection)
        m_saved_connection->uses_smartcard = use;
    m_smartcard_asked = false;
}

void PreSessionMachine::note_smartcard_used()
{
    if (!m_saved_connection)
        return;
    m_saved_connection->uses_smartcard = true;
    // smartcard_key() prefers the key already saved, so this only fills a gap: a saved "B" stays
    // "B", while an empty one takes the card chosen last in this process.
    m_saved_connection->smartcard_key = smartcard_key();
}

std::string PreSessionMachine::smartcard_key() const
{
    if (m_saved_connection && !m_saved_connection->smartcard_key.empty())
        return m_saved_connection->smartcard_key;
    return m_card_key;
}

// Both places are written because smartcard_key() looks at the saved connection first: an older
// key left there would win over the new choice.
void PreSessionMachine::choose_card(const std::string& key)
{
    m_card_key = key;
    if (m_saved_connection)
        m_saved_connection->smartcard_key = key;
}

void PreSessionMachine::close_smartcard()
{
    // The watch goes first: its last look must not meet a session closed
    // under it.
    m_data.smartcard_monitor.reset();
    m_smartcard.close();
}

void PreSessionMachine::let_go_of_smartcard()
{
    close_smartcard();
    // Cleared only after the watch has stopped. The other way round, a removal seen between the
    // two steps would stay noted and be blamed on the card opened next.
    PreSessionRunLoop::take_smartcard_removed();
}

void PreSessionMachine::setServerUrl(const std::string& url)
{
    m_options.server_url = url;
    if (m_saved_connection)
        m_saved_connection->server_url = url;
}

void PreSessionMachine::setUserName(const std::string& user)
{
    m_options.user_name = user;
    if (m_saved_connection)
        m_saved_connection->user_name = user;
}

void PreSessionMachine::setDomain(const std::string& domain)
{
    m_options.domain = domain;
    if (m_saved_connection)
        m_saved_connection->domain = domain;
}

void PreSessionMachine::setDesktopId(const std::string& id)
{
    m_options.desktop_id = id;
    if (m_saved_connection)
        m_saved_connection->desktop_id = id;
}

void PreSessionMachine::setPassword(const std::string& password)
{
    m_options.password = password;
}

void PreSessionMachine::setDesktopName(const std::string& name)
{
    m_options.desktop_name = name;
}

void PreSessionMachine::setViewWindowed(bool windowed)
{
    m_options.view_windowed = windowed;
}

void PreSessionMachine::setConnectionName(const std::string& name)
{
    if (m_saved_connection)
        m_saved_connection->connection_name = name;
}

std::string PreSessionMachine::getConnectionName() const
{
    return m_saved_connection ? m_saved_connection->connection_name : std::string();
}

PreSessionMachine::BROKER_TYPE PreSessionMachine::type_from_code(int code)
{
    // Codes read from a saved connection may be none of the three known ones; those become
    // BROKER_UNKNOWN instead of failing.
    switch (code)
    {
    case SavedConnectionInfo::TYPE_DIRECT_HOST:
        return BrokerTypeValues::BROKER_HARDHOST;
    case SavedConnectionInfo::TYPE_CONNECTION_MANAGER:
        return BrokerTypeValues::BROKER_VORIX;
    case SavedConnectionInfo::TYPE_KELM:
        return BrokerTypeValues::BROKER_KELM;
    default:
        return BrokerTypeValues::BROKER_UNKNOWN;
    }
}

int PreSessionMachine::code_from_type(BROKER_TYPE type)
{
    switch (type)
    {
    case BrokerTypeValues::BROKER_HARDHOST:
        return SavedConnectionInfo::TYPE_DIRECT_HOST;
    case BrokerTypeValues::BROKER_VORIX:
        return SavedConnectionInfo::TYPE_CONNECTION_MANAGER;
    case BrokerTypeValues::BROKER_KELM:
        return SavedConnectionInfo::TYPE_KELM;
    default:
        return SavedConnectionInfo::TYPE_UNKNOWN;
    }
}

PreSessionMachine::BROKER_TYPE PreSessionMachine::getConnectionType() const
{
    return type_from_code(m_connection_type_code);
}

void PreSessionMachine::setConnectionType(BROKER_TYPE type)
{
    // The kind is kept as its code, so one outside the three that code_from_type knows is stored
    // as TYPE_UNKNOWN and cannot be read back as itself.
    m_connection_type_code = code_from_type(type);
    if (m_saved_connection)
        m_saved_connection->connection_type = m_connection_type_code;
}

void PreSessionMachine::createEmptySavedConnectionInfo()
{
    // Starts a blank record and copies nothing from m_options; values it should hold must be set
    // again after this call.
    m_saved_connection = std::make_shared<SavedConnectionInfo>();
}

void PreSessionMachine::clearSavedConnectionInfo()
{
    // Drops only the machine's share: a caller still holding the pointer from
    // savedConnectionInfo() keeps the record, but later setters no longer reach it.
    m_saved_connection.reset();
}

// Blanks the fields when editing ends as well as when it starts, so setEditConnection must come
// after this call or its texts are lost.
void PreSessionMachine::setEditing(bool editing)
{
    m_editing = editing;
    m_edit_connection.connection_name.clear();
    m_edit_connection.server_url.clear();
    m_edit_connection.user_name.clear();
    m_edit_connection.domain.clear();
    m_edit_connection.desktop_id.clear();
    m_edit_connection.uses_smartcard = false;
}

void PreSessionMachine::setEditConnection(const SavedConnectionInfo& info)
{
    m_edit_connection = info;
    // Kept apart because getEditConnection() hands out a reference: if "Office" is renamed to
    // "Home" there, the entry can still be found under "Office".
    m_edit_original_name = info.connection_name;
}

bool PreSessionMachine::isViewClosingApplication() const
{
    return m_host.isViewClosingApplication();
}

std::shared_ptr<ConnectionBrokerClient> PreSessionMachine::get_connection_broker_client() const
{
    return m_host.get_connection_broker_client();
}

void PreSessionMachine::set_connection_broker_client(std::shared_ptr<ConnectionBrokerClient> client)
{
    m_host.set_connection_broker_client(std::move(client));
}

void PreSessionMachine::reset_connection_broker_client()
{
    m_host.reset_connection_broker_client();
}
