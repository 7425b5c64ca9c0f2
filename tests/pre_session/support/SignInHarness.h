#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "broker_client_tools/BrokerType.h"
#include "pre_session/controller/PreSessionController.h"
#include "pre_session/controller/PreSessionOptions.h"
#include "session_base/settings/PervasiveSessionData.h"
#include "session_base/settings/SavedConnectionInfo.h"
#include "tests/pre_session/support/ScriptedBrokerClient.h"
#include "tests/pre_session/support/ScriptedPreSessionView.h"
#include "tests/pre_session/support/ScriptedProbe.h"
#include "tests/pre_session/support/ScriptedResolver.h"
#include "tests/pre_session/support/ScriptedSmartcard.h"
#include "tests/pre_session/support/TestSessionView.h"

// One logged line of the sign-in phase.
struct LoggedLine
{
    unsigned level;
    int code;
    std::string text;
};

// Everything a sign-in phase needs, scripted: the view, the probe, one broker
// client per kind, settings on temporary paths and the log captured. Runs the
// real controller and state machine on the test's thread.
class SignInHarness
{
public:
    using BROKER_TYPE = BrokerTypeValues::BROKER_TYPE;

    SignInHarness();
    ~SignInHarness();

    // Feature switches of the settings store.
    void enable(bool connection_manager, bool kelm, bool direct_host);
    void store_saved_connections(const std::vector<SavedConnectionInfo>& connections);
    std::vector<SavedConnectionInfo> stored_saved_connections() const;

    // The probe answers every request with this kind.
    void probe_answers(BROKER_TYPE type, Timing timing = Timing::After(2));
    // Every name lookup answers with these addresses (none: it fails).
    void resolver_answers(std::vector<std::string> addresses, Timing timing = Timing::After(2))
    {
        m_resolver_answer = std::move(addresses);
        m_resolver_timing = timing;
    }
    std::vector<std::shared_ptr<ScriptedResolver>> resolvers;

    // The client the factory hands out for that kind (made on first use).
    ScriptedBrokerClient& client(BROKER_TYPE type);

    int run(const PreSessionOptions& options);
    PreSessionController& controller() { return *m_controller; }
    std::shared_ptr<PreSessionController> controller_ptr() { return m_controller; }
    void make_controller();
    // With the given collaborators instead of the scripted probe and clients.
    void make_controller(PreSessionDependencies dependencies);
    void release_controller() { m_controller.reset(); }

    // Whether a line with exactly this text was logged (at that level).
    bool logged(const std::string& text) const;
    bool logged(const std::string& text, unsigned level, int code) const;
    // Lines containing the text.
    std::vector<std::string> lines_containing(const std::string& fragment) const;
    const std::vector<LoggedLine>& log() const;

    ScriptedPreSessionView view;
    TestSessionView session_view{view};
    PervasiveSessionData data;
    std::vector<std::pair<std::string, int>> probe_requests;
    std::vector<std::shared_ptr<ScriptedProbe>> probes;
    std::vector<int> client_requests;
    int sleeps = 0;
    std::vector<std::string> poll_log;
    bool record_polls = false;
    // Stands for readying the first connection's TLS settings.
    std::function<void()> prepare_connections;

    // The card the sign-in opens; none: opening fails with card_error.
    std::shared_ptr<ScriptedSmartcard> card;
    std::string card_error = "SMARTCARD_NO_CARD";
    std::vector<std::string> card_modules;
    // The authorities the broker names for client certificates, and the
    // host:port each search asked.
    std::vector<std::string> issuers;
    std::vector<std::string> issuer_searches;
    // Watches of the card started and still running; remove_card() tells
    // the running watch (from a thread of its own, as a monitor would).
    int watches_started = 0;
    std::shared_ptr<std::atomic<int>> watches_running = std::make_shared<std::atomic<int>>(0);
    void remove_card();

private:
    void activate_settings() const;

    QTemporaryDir m_settings_root;
    BROKER_TYPE m_probe_answer = BrokerTypeValues::BROKER_PROBE_FAILED;
    Timing m_probe_timing = Timing::After(2);
    std::vector<std::string> m_resolver_answer;
    Timing m_resolver_timing = Timing::After(2);
    std::map<int, std::shared_ptr<ScriptedBrokerClient>> m_clients;
    std::shared_ptr<PreSessionController> m_controller;
    std::function<void()> m_on_removed;
};
