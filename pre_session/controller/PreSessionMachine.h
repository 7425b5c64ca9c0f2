#pragma once

#include <memory>
#include <string>

#include <boost/statechart/state_machine.hpp>

#include "broker_client_tools/BrokerType.h"
#include "pre_session/controller/PreSessionOptions.h"
#include "pre_session/controller/RunLoopSleeper.h"
#include "pre_session/controller/SmartcardSignIn.h"
#include "session_base/settings/SavedConnectionInfo.h"

class ConnectionBrokerClient;
class PervasiveSessionData;
class PreSessionHost;
class PreSessionView;
class SettingsManager;
class View;
struct PreSessionDependencies;
struct PreSessionState;

// The state machine of the sign-in phase and the blackboard its states share:
// the options of the phase, what the user typed or picked so far, the saved
// connection in use or being edited and the kind of endpoint found. The
// broker client and the view belong to the host and the session data; the
// machine forwards to them and knows the host only by its interface.
class PreSessionMachine : public boost::statechart::state_machine<PreSessionMachine, PreSessionState>
{
public:
    using BROKER_TYPE = BrokerTypeValues::BROKER_TYPE;

    PreSessionMachine(PreSessionHost& host, PervasiveSessionData& data);
    ~PreSessionMachine() override;

    // Copies the options and shows the launch page.
    void initialize(const PreSessionOptions& options);

    // Queues an event from outside the states (a smart-card monitor, say);
    // it is dispatched after the events the states posted before it.
    using boost::statechart::state_machine<PreSessionMachine, PreSessionState>::post_event;

    PreSessionView* get_pre_session_view() const;
    View* get_view() const;
    PreSessionHost& host() const { return m_host; }
    PervasiveSessionData& get_session_data() const { return m_data; }
    std::weak_ptr<SettingsManager> settingsManager() const;
    const PreSessionDependencies& dependencies() const;
    RunLoopSleeper sleeper() const;

    bool is_session_established() const { return m_session_established; }
    void set_session_established() { m_session_established = true; }

    Security::Modes get_security_mode() const { return m_options.security_mode; }
    // A card is used when the command line or the address page asks for one
    // or the saved connection in use was made with one.
    bool use_smartcard() const;
    // The user's choice on the address page, which holds from then on.
    void choose_smartcard(bool use);
    // The broker asked for a card the sign-in did not use, or the session
    // before ended as its card left: the address page offers the card,
    // chosen, for the next try.
    void set_smartcard_asked(bool asked) { m_smartcard_asked = asked; }
    bool smartcard_asked() const { return m_smartcard_asked; }
    bool is_direct_connection() const { return m_options.direct_connection; }
    // The PIN given on the command line, once: taking it empties it for
    // every later sign-in of the process.
    SecretString take_smartcard_pin()
    {
        return m_options.smartcard_pin ? std::move(*m_options.smartcard_pin) : SecretString();
    }
    const std::string& get_server_url() const { return m_options.server_url; }
    const std::string& get_username() const { return m_options.user_name; }
    const std::string& get_password() const { return m_options.password; }
    const std::string& get_domain() const { return m_options.domain; }
    const std::string& get_desktop_name() const { return m_options.desktop_name; }
    const std::string& getDesktopId() const { return m_options.desktop_id; }
    const std::string& get_broker_version() const { return m_options.broker_version; }
    const std::string& get_language() const { return m_options.language; }
    bool get_emulate_oauth() const { return m_options.emulate_oauth; }
    bool get_oauth_enabled() const { return m_options.oauth_enabled; }
    bool getViewWindowed() const { return m_options.view_windowed; }
    bool shouldShowSavedConnections() const { return m_options.show_saved_connections; }
    bool silentlyAcceptDisclaimer() const { return m_options.accept_disclaimer; }

    // These also write the saved connection, when there is one.
    void setServerUrl(const std::string& url);
    void setUserName(const std::string& user);
    void setDomain(const std::string& domain);
    void setDesktopId(const std::string& id);
    // These never reach the saved connection.
    void setPassword(const std::string& password);
    void setDesktopName(const std::string& name);
    void setViewWindowed(bool windowed);

    // Name of the saved connection; setting it without one does nothing.
    void setConnectionName(const std::string& name);
    std::string getConnectionName() const;

    // The kind of endpoint, kept in the code saved connections store.
    BROKER_TYPE getConnectionType() const;
    void setConnectionType(BROKER_TYPE type);
    int connection_type_code() const { return m_connection_type_code; }

    bool get_no_auth() const { return m_no_auth; }
    void set_no_auth(bool no_auth) { m_no_auth = no_auth; }

    std::shared_ptr<SavedConnectionInfo> savedConnectionInfo() const { return m_saved_connection; }
    void createEmptySavedConnectionInfo();
    void clearSavedConnectionInfo();

    void setIsSavedConnection(bool is_saved) { m_is_saved_connection = is_saved; }
    bool isSavedConnection() const { return m_is_saved_connection; }
    void setNewConn(bool is_new) { m_new_connection = is_new; }
    bool getNewConn() const { return m_new_connection; }

    // Set when the user cancelled: the address known so far is offered on
    // the address page again instead of being checked again unasked.
    void setAddressToConfirm(bool confirm) { m_address_to_confirm = confirm; }
    bool addressToConfirm() const { return m_address_to_confirm; }

    // Empties the five texts and the card choice of the edit connection.
    void setEditing(bool editing);
    void setEditConnection(const SavedConnectionInfo& info);
    bool getEditing() const { return m_editing; }
    SavedConnectionInfo& getEditConnection() { return m_edit_connection; }
    std::string getEditOriginalName() const { return m_edit_original_name; }

    bool isViewClosingApplication() const;

    // The smart card of this sign-in (nothing open when no card is used).
    SmartcardSignIn& smartcard() { return m_smartcard; }
    const SmartcardSignIn& smartcard() const { return m_smartcard; }
    // Notes that the sign-in went through with the card: the saved
    // connection, when there is one, remembers to use it (and which card)
    // next time.
    void note_smartcard_used();
    // The card to open when several are present: the saved connection's,
    // else the one chosen last in this process; empty: none chosen.
    std::string smartcard_key() const;
    // The user chose this card among several.
    void choose_card(const std::string& key);
    // Closes the card of a sign-in that left without a session: its removal
    // watch stops and its login ends, so that the next sign-in asks for the
    // PIN again. The exit action of the signed-in states.
    void close_smartcard();
    // Closes the card and forgets a removal its watch saw: for a card that
    // failed in the middle of a sign-in, which the next step opens afresh.
    void let_go_of_smartcard();
    // The saved connection picked from the list was signed in to with a card.
    void setSavedConnectionUsesSmartcard(bool uses) { m_saved_connection_uses_card = uses; }
    bool savedConnectionUsesSmartcard() const { return m_saved_connection_uses_card; }
    // The broker's answer that completed the sign-in may switch off ending
    // the session when the card leaves.
    void set_card_monitoring_off(bool off) { m_card_monitoring_off = off; }
    bool card_monitoring_off() const { return m_card_monitoring_off; }
    // The broker certificate (SHA-256 fingerprint) the user took at the
    // warning before the card's was shown to the broker at `host`: the
    // sign-in's own connection to it asks no second time.
    void take_broker_certificate(const std::string& host, const std::string& fingerprint)
    {
        m_taken_host = host;
        m_taken_fingerprint = fingerprint;
    }
    void forget_taken_broker_certificate() { take_broker_certificate(std::string(), std::string()); }
    bool broker_certificate_taken(const std::string& host, const std::string& fingerprint) const
    {
        return !m_taken_fingerprint.empty() && fingerprint == m_taken_fingerprint && host == m_taken_host;
    }

    std::shared_ptr<ConnectionBrokerClient> get_connection_broker_client() const;
    void set_connection_broker_client(std::shared_ptr<ConnectionBrokerClient> client);
    void reset_connection_broker_client();

    // Conversion between the stored connection-type code and the probe's kinds.
    static BROKER_TYPE type_from_code(int code);
    static int code_from_type(BROKER_TYPE type);

private:
    PreSessionHost& m_host;
    PervasiveSessionData& m_data;
    PreSessionOptions m_options;
    std::shared_ptr<SavedConnectionInfo> m_saved_connection;
    int m_connection_type_code = 0;
    bool m_session_established = false;
    bool m_is_saved_connection = false;
    bool m_no_auth = false;
    bool m_new_connection = false;
    bool m_address_to_confirm = false;
    bool m_editing = false;
    SavedConnectionInfo m_edit_connection;
    std::string m_edit_original_name;
    SmartcardSignIn m_smartcard;
    bool m_card_monitoring_off = false;
    bool m_saved_connection_uses_card = false;
    bool m_smartcard_asked = false;
    std::string m_card_key;
    std::string m_taken_host;
    std::string m_taken_fingerprint;
};
