/*
 * Stands in for the sign-in and session halves of the client's loop, so that a test can script how
 * each sign-in ends and then read what the loop asked for. The test fills the queues in
 * LoopRecord; FakeController takes its next ScriptedSignIn from there and serves the details
 * through its getters, while FakeInSessionManager appends what it was given to the same record.
 * Both hold the record by reference, so it must outlive them. FakeView stands apart and keeps its
 * own list of calls.
 */
#pragma once

#include <atomic>

#include "in_session/controller/IInSessionManager.h"
#include "pre_session/controller/IPreSessionController.h"
#include "pre_session/controller/PreSessionOptions.h"
#include "tests/fixtures/views/InertView.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

// A view without windows that counts what the loop asks of it.
class FakeView : public InertView
{
public:
    FakeView() : InertView("Fake Client", "qml", "fake") {}
    // Tests change the kind between sign-ins.
    std::string ui_type() const override { return m_ui_type; }
    void showPreSessionView(bool show) const override { shown.push_back(show); }

    std::string m_ui_type = "qml";
    // Mutable because showPreSessionView is const and still has to append; the entries are in call
    // order.
    mutable std::vector<bool> shown;
};

// What one scripted sign-in ends with.
struct ScriptedSignIn
{
    int result = IPreSessionController::RESULT_NO_SESSION;
    ConnectionBrokerClient::Target target;
    ConnectionBrokerClient::AltTargets alt_targets;
    ConnectionBrokerClient::GatewayTicket ticket;
    bool usb_permitted = false;
    std::string username;
    std::string poolname;
    bool viewmode = true;
};

// Leaves alt_targets and viewmode at their defaults. Passing RESULT_NO_SESSION keeps the details
// filled in here, yet FakeController then withholds them.
inline ScriptedSignIn session_sign_in(int result = IPreSessionController::RESULT_BROKER_SESSION)
{
    ScriptedSignIn s;
    s.result = result;
    s.target = {"10.0.0.1", "host.example", "sni.example", "4172", "sess-1", "TAGSECRETVALUE"};
    s.ticket = {true, "TICKETSECRETDATA", "2026-01-01T00:00:00Z", "2026-01-02T00:00:00Z"};
    s.usb_permitted = true;
    s.username = "alice";
    s.poolname = "Pool A";
    return s;
}

// Relies on the default result, RESULT_NO_SESSION; changing that default would change what this
// sign-in means.
inline ScriptedSignIn quit_sign_in()
{
    return ScriptedSignIn{};
}

// Everything the fakes saw, shared by all fakes of one test.
struct LoopRecord
{
    // Atomic, so it may be counted up on one thread while another reads it; the other members have
    // no such protection.
    std::atomic<int> card_removals{0};
    std::deque<ScriptedSignIn> script;
    std::vector<PreSessionOptions> sign_ins;
    std::vector<bool> state_machine_flags;

    struct Session
    {
        InSessionWindowOptions windows;
        sHALV_VORIX_CLIENT_TARGET target;
        sHALV_VORIX_CLIENT_ALT_TARGETS alt_targets;
        sHALV_VORIX_CLIENT_GATEWAY_TICKET ticket;
        std::optional<int> log_level;
        bool brokered;
        bool usb_permitted;
        int scheduled_disconnect;
        std::string usb_list;
        bool usb_disabled;
    };
    std::vector<Session> sessions;
    // One entry is used up by each runSession. Once it is empty, a manager keeps its last answer,
    // which starts as false.
    std::deque<bool> closing_after_session;
    int disconnect_cause = 259;
    int managers_alive = 0;
};

class FakeController : public IPreSessionController
{
public:
    explicit FakeController(LoopRecord& record) : m_record(record) {}
    int set_up_session(const PreSessionOptions& options) override
    {
        m_record.sign_ins.push_back(options);
        // With the script used up, the previous sign-in is repeated; if there was none, the
        // default one gives RESULT_NO_SESSION.
        if (!m_record.script.empty()) {
            m_current = m_record.script.front();
            m_record.script.pop_front();
        }
        m_result = m_current.result;
        return m_result;
    }
    int getConnectionResult() const override { return m_result; }
    bool get_session_details(ConnectionBrokerClient::Target& target, ConnectionBrokerClient::AltTargets& alts,
                             ConnectionBrokerClient::GatewayTicket& ticket, bool& usb) const override
    {
        // The caller's output arguments stay untouched in this case.
        if (m_result == RESULT_NO_SESSION)
            return false;
        target = m_current.target;
        alts = m_current.alt_targets;
        ticket = m_current.ticket;
        usb = m_current.usb_permitted;
        return true;
    }
    std::string get_username() const override { return m_current.username; }
    std::string get_poolname() const override { return m_current.poolname; }
    bool get_viewmode() const override { return m_current.viewmode; }
    bool isViewClosingApplication() const override { return false; }

private:
    LoopRecord& m_record;
    ScriptedSignIn m_current;
    int m_result = RESULT_NOT_RUN;
};

class FakeInSessionManager : public IInSessionManager
{
public:
    FakeInSessionManager(LoopRecord& record, const InSessionWindowOptions& windows) : m_record(record)
    {
        m_session.windows = windows;
        ++m_record.managers_alive;
    }
    ~FakeInSessionManager() override { --m_record.managers_alive; }
    void scheduleDisconnect(int seconds) override { m_session.scheduled_disconnect = seconds; }
    void suppressCursorWarp() override {}
    void allowFocusStealing() override {}
    void sendRelativeMouseOnMMB() override {}
    bool initialize(const std::string& usb_list, bool usb_disabled) override
    {
        m_session.usb_list = usb_list;
        m_session.usb_disabled = usb_disabled;
        return true;
    }
    void runSession(sHALV_VORIX_CLIENT_TARGET* target, sHALV_VORIX_CLIENT_ALT_TARGETS* alts,
                    sHALV_VORIX_CLIENT_GATEWAY_TICKET* ticket, std::optional<int> log_level, bool, bool brokered,
                    bool usb_permitted) override
    {
        // The three pointers are dereferenced unchecked, so the loop must pass non-null ones.
        m_session.target = *target;
        m_session.alt_targets = *alts;
        m_session.ticket = *ticket;
        m_session.log_level = log_level;
        m_session.brokered = brokered;
        m_session.usb_permitted = usb_permitted;
        // Stores a copy, so scheduleDisconnect and initialize show up in the record only if they
        // were called before this point.
        m_record.sessions.push_back(m_session);
        if (!m_record.closing_after_session.empty()) {
            m_closing = m_record.closing_after_session.front();
            m_record.closing_after_session.pop_front();
        }
    }
    bool isApplicationClosing() const override { return m_closing; }
    int getDisconnectCause() const override { return m_record.disconnect_cause; }
    void smartcardRemoved() override { ++m_record.card_removals; }

private:
    LoopRecord& m_record;
    // The braces zero the plain fields, which have no initialisers: without a scheduleDisconnect
    // call the record shows 0, not an indeterminate number.
    LoopRecord::Session m_session{};
    bool m_closing = false;
};
