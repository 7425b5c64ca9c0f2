#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>
#include <boost/statechart/termination.hpp>
#include <boost/statechart/transition.hpp>

#include "broker_client_tools/ConnectionBrokerClient.h"
#include "pre_session/controller/BackgroundCall.h"
#include "pre_session/controller/PreSessionErrorDisplay.h"
#include "pre_session/controller/PreSessionEvents.h"
#include "pre_session/controller/PreSessionMachine.h"
#include "pre_session/controller/PreSessionRunLoop.h"
#include "pre_session/view/PreSessionView.h"
#include "session_base/log/ClientLog.h"
#include "session_base/log/InternalError.h"
#include "session_base/view/Interaction.h"
#include "session_base/view/StatusInteraction.h"

namespace sc = boost::statechart;
namespace mpl = boost::mpl;

struct DecideSavedConnections;
struct AuthSecurID;
struct HandlingSecurIDResp;

// Source name the sign-in states give with every status text.
extern const char* const kStatusSource;

// The outermost state: ends or restarts the dialogue and remembers whether
// the broker's certificate was verified, for the security indicators.
struct PreSessionState : sc::state<PreSessionState, PreSessionMachine, DecideSavedConnections>
{
    using reactions = mpl::list<sc::termination<EvQuit>, sc::custom_reaction<EvSessionEstablished>,
                                sc::transition<EvCancel, PreSessionState>, sc::transition<EvError, PreSessionState>>;

    explicit PreSessionState(my_context ctx);

    sc::result react(const EvSessionEstablished&);

    // Sets the level and address of a page that shows the broker's
    // trustworthiness; any other interaction is an internal error.
    void update_security_indicator(Interaction& interaction) const;
    void set_cert_verified(bool verified) { m_cert_verified = verified; }
    bool cert_verified() const { return m_cert_verified; }

private:
    void report_smartcard_removed();
    void report_session_ended_by_card_removal();

    bool m_cert_verified = false;
};

// What every state with a wait of its own shares: its run loop over the
// current view, the mapping of run results to events, error display, and the
// dismissal of the status page when the state is left.
template <class MostDerived, class Context, class InnerInitial = mpl::list<>>
class PreSessionBase : public sc::state<MostDerived, Context, InnerInitial>
{
    using StateBase = sc::state<MostDerived, Context, InnerInitial>;

public:
    using my_context = typename StateBase::my_context;

    explicit PreSessionBase(my_context ctx)
        : StateBase(ctx),
          m_alive(std::make_shared<char>(0)),
          m_run_loop(*this->outermost_context().get_pre_session_view(), this->outermost_context().sleeper())
    {
    }

    ~PreSessionBase()
    {
        m_alive.reset();
        PreSessionView& v = view();
        v.dismiss(v.get_status_interaction());
    }

protected:
    PreSessionMachine& machine() { return this->outermost_context(); }
    PreSessionView& view() { return *this->outermost_context().get_pre_session_view(); }
    PreSessionRunLoop& run_loop() { return m_run_loop; }
    PreSessionState& top_state() { return this->template context<PreSessionState>(); }

    template <class Event>
    void post(const Event& event)
    {
        this->post_event(event);
    }

    template <class Event>
    const Event* triggering() const
    {
        return dynamic_cast<const Event*>(this->triggering_event());
    }

    // Waits for the interaction. Quit, cancel and back are posted as events
    // and give false; the state then ends its work. once_shown runs once the
    // interaction is on the screen (see PreSessionRunLoop::run).
    bool process_run_loop(Interaction& interaction, const std::function<void()>& once_shown = {})
    {
        switch (m_run_loop.run(interaction, once_shown))
        {
        case PreSessionRunLoop::RUN_QUIT:
            post(EvQuit());
            return false;
        case PreSessionRunLoop::RUN_CANCEL:
            post(EvCancel());
            return false;
        case PreSessionRunLoop::RUN_BACK:
            post(EvBack());
            return false;
        default:
            return true;
        }
    }

    // Shows the error while only the view is polled; a quit there is posted
    // ahead of whatever the caller posts next.
    void display_error(ConnectionBrokerClient::Severity severity, const std::string& title, const std::string& message,
                       const std::string& detail)
    {
        if (show_presession_error(view(), machine().sleeper(), severity, title, message, detail))
            post(EvQuit());
    }

    // A save of a connection the user asked for that did not reach the file
    // (it cannot be written, or another program kept it locked past the
    // wait) is said, as any other file the sign-in fails to save.
    void tell_connection_not_saved()
    {
        display_error(ConnectionBrokerClient::Severity(3), "Saved connections",
                      Interaction::translate(
                          "The connection could not be saved: the file of saved connections cannot be written."),
                      "");
    }

    // A connection whose handshake the card would not sign fails as any
    // broken connection does, the first of the sign-in or a later one; the
    // user is told it was the card, which another try with it would not mend.
    void display_error(const ConnectionBrokerClient::BrokerResult& result)
    {
        if (machine().smartcard().take_refused_signatures())
        {
            tell_card_could_not_sign(result.message);
            return;
        }
        display_error(result.severity, result.title, result.message, result.detail);
    }

    // The card is let go, so that the next try opens it afresh.
    void tell_card_could_not_sign(const std::string& broken)
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_FAILURE,
                   "The smart card could not sign the TLS handshake with the broker");
        machine().let_go_of_smartcard();
        display_error(ConnectionBrokerClient::Severity(2), "Smart card",
                      "The smart card could not sign the sign-in. Take the card out, put it back and try again.", broken);
    }

    // A broker answer ends the wait on the status page. A failed request is
    // shown and answered with ErrorEvent; the completion then goes no further.
    template <class ErrorEvent>
    bool take_answer(const ConnectionBrokerClient::BrokerResult& result)
    {
        m_run_loop.stop();
        if (!result.is_error)
            return true;
        display_error(result);
        post(ErrorEvent());
        return false;
    }

    // The broker turned the sign-in down with a message of its own; the
    // dialogue steps back to where the user can try again.
    void refuse_sign_in(const ConnectionBrokerClient::AuthResult& auth)
    {
        display_error(ConnectionBrokerClient::Severity(3), "Authentication", auth.message, "");
        post(EvBack());
    }

    // A step the broker asks for that this client cannot take. Saying so
    // matters: the restart that follows would otherwise reconnect to the
    // same broker and meet the same step, silently, again and again.
    void show_unsupported_step(const ConnectionBrokerClient::AuthResult& auth)
    {
        const std::string message =
            auth.message.empty()
                ? Interaction::translate("The broker asked for a sign-in step that this client does not support.")
                : auth.message;
        display_error(ConnectionBrokerClient::Severity(3), "Authentication", message,
                      "step " + std::to_string(static_cast<int>(auth.type)));
    }

    // Says so and starts the dialogue again.
    void abandon_unsupported_step(const ConnectionBrokerClient::AuthResult& auth)
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_ERR_FAILURE, "Unsupported authentication result: %d", static_cast<int>(auth.type));
        show_unsupported_step(auth);
        post(EvCancel());
    }

    // A page this view cannot offer: the user is told and the dialogue steps
    // back instead of touching a missing page.
    bool missing_interaction(const void* interaction, const char* what)
    {
        if (interaction)
            return false;
        client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_FAILURE, "The view offers no %s page", what);
        display_error(ConnectionBrokerClient::Severity(2), "Sign-in",
                      Interaction::translate("This step cannot be shown in the current view."), what);
        post(EvBack());
        return true;
    }

    void set_status(const char* text)
    {
        if (StatusInteraction* status = view().get_status_interaction())
            status->set_status_text(Interaction::translate(text), kStatusSource);
    }

    // Waits on the status page until the user ends it or a completion stops
    // the loop. False when the state must not go on.
    bool wait_on_status()
    {
        StatusInteraction* status = view().get_status_interaction();
        if (missing_interaction(status, "status"))
            return false;
        return process_run_loop(*status);
    }

    // Runs a blocking call (on the card, say) on a thread of its own while
    // the status page shows the text and the view stays serviced. False when
    // the user ended the wait first (the run loop has posted why); the call
    // is then abandoned and its answer dropped.
    bool wait_off_ui_thread(const char* status, std::function<void()> work)
    {
        set_status(status);
        BackgroundCall call(std::move(work), [this] { m_run_loop.stop(); });
        m_run_loop.add_updateable_obj(call);
        bool answered = false;
        for (;;)
        {
            if (!wait_on_status())
                break;
            if (call.finished())
            {
                answered = true;
                break;
            }
            m_run_loop.clear_stop();
        }
        m_run_loop.remove_updateable_obj(call);
        return answered;
    }

    // A completion for a broker request. It reaches this state only while the
    // state exists: an answer arriving after the user has left is dropped.
    template <class Derived, class... Args>
    std::function<void(Args...)> bind_alive(void (Derived::*handler)(Args...))
    {
        std::weak_ptr<char> token = m_alive;
        Derived* self = static_cast<Derived*>(this);
        return [token, self, handler](Args... args) {
            if (token.lock())
                (self->*handler)(std::forward<Args>(args)...);
        };
    }

private:
    std::shared_ptr<char> m_alive;
    PreSessionRunLoop m_run_loop;
};

// States that talk to the current broker client: it is polled before the view
// while they wait, and kept alive as long as it is listed.
template <class MostDerived, class Context, class InnerInitial = mpl::list<>>
class BrokerClientStateBase : public PreSessionBase<MostDerived, Context, InnerInitial>
{
    using Base = PreSessionBase<MostDerived, Context, InnerInitial>;

public:
    using my_context = typename Base::my_context;

    explicit BrokerClientStateBase(my_context ctx)
        : Base(ctx), m_client(this->outermost_context().get_connection_broker_client())
    {
        if (m_client)
            this->run_loop().add_updateable_obj(*m_client);
    }

    ~BrokerClientStateBase()
    {
        if (m_client)
            this->run_loop().remove_updateable_obj(*m_client);
    }

protected:
    ConnectionBrokerClient* client() const { return m_client.get(); }

    // Every transition into these states comes with a client; should one be
    // missing the dialogue starts again instead of touching it.
    bool require_client(const char* function)
    {
        if (m_client)
            return true;
        internal_error(function, __LINE__, InternalErrorCause::OutsideInput);
        this->post(EvCancel());
        return false;
    }

private:
    std::shared_ptr<ConnectionBrokerClient> m_client;
};

// The names the states are declared with; each adds nothing to its base.
template <class MostDerived, class Context, class InnerInitial = mpl::list<>>
class ConnectingToBrokerBase : public BrokerClientStateBase<MostDerived, Context, InnerInitial>
{
public:
    using BrokerClientStateBase<MostDerived, Context, InnerInitial>::BrokerClientStateBase;
};

template <class MostDerived, class Context, class InnerInitial = mpl::list<>>
class UnlockingSmartcardBase : public ConnectingToBrokerBase<MostDerived, Context, InnerInitial>
{
public:
    using ConnectingToBrokerBase<MostDerived, Context, InnerInitial>::ConnectingToBrokerBase;
};

template <class MostDerived, class Context, class InnerInitial = mpl::list<>>
class AuthenticatingBase : public BrokerClientStateBase<MostDerived, Context, InnerInitial>
{
public:
    using BrokerClientStateBase<MostDerived, Context, InnerInitial>::BrokerClientStateBase;
};

template <class MostDerived, class Context, class InnerInitial = mpl::list<>>
class AuthSecurIDBase : public AuthenticatingBase<MostDerived, Context, InnerInitial>
{
public:
    using AuthenticatingBase<MostDerived, Context, InnerInitial>::AuthenticatingBase;

protected:
    // Focuses the page's field and waits for the user. False when the state
    // must not go on (the run loop has posted why).
    template <class Page>
    bool focus_and_run(Page& page, const char* state_name)
    {
        page.set_widget_focus();
        if (this->process_run_loop(page))
            return true;
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "%s bailing...", state_name);
        return false;
    }
};

// The SecurID requests: each hands the broker's answer, unless the request
// failed, to the state that reads it.
template <class MostDerived>
class SecurIDRequestBase : public AuthSecurIDBase<MostDerived, AuthSecurID>
{
    using Base = AuthSecurIDBase<MostDerived, AuthSecurID>;

public:
    using my_context = typename Base::my_context;
    using reactions = mpl::list<sc::transition<EvSecurIDResp, HandlingSecurIDResp>>;

    using Base::Base;

    void authentication_handler(ConnectionBrokerClient::BrokerResult result, ConnectionBrokerClient::AuthResult auth)
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Auth handler got an answer: %d", static_cast<int>(auth.type));
        if (this->template take_answer<EvBack>(result))
            this->post(EvSecurIDResp(result, auth));
    }

protected:
    std::function<void(ConnectionBrokerClient::BrokerResult, ConnectionBrokerClient::AuthResult)> answer_handler()
    {
        return this->bind_alive(&SecurIDRequestBase::authentication_handler);
    }

    // Shows the status text and waits for the answer.
    void wait_for_answer(const char* status, const char* state_name)
    {
        this->set_status(status);
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, this->wait_on_status() ? "%s normal exit" : "%s bailing...", state_name);
    }
};

template <class MostDerived, class Context, class InnerInitial = mpl::list<>>
class ConnectingToEndpointBase : public BrokerClientStateBase<MostDerived, Context, InnerInitial>
{
public:
    using BrokerClientStateBase<MostDerived, Context, InnerInitial>::BrokerClientStateBase;
};
