/*
 * Plays the broker in tests: each request is written to a list as one line of text and then
 * answered from a queue that the test filled beforehand. The on_ methods put answers into queues
 * named after the operation, and the request methods hand their handler to dispatch(), which takes
 * the next answer from the queue of the same name. Depending on its timing, an answer is delivered
 * within the request, after a number of update() calls, or only when the test calls
 * deliver_withheld(). Handlers of different types share one path by travelling as std::any, so the
 * type an answer expects must be exactly the one its request passes.
 */
#include "tests/pre_session/support/ScriptedBrokerClient.h"

#include <utility>

namespace {

std::string flag(bool value)
{
    return value ? "1" : "0";
}

}  // namespace

ScriptedBrokerClient::ScriptedBrokerClient(uint32_t type) : m_type(type)
{
}

ScriptedBrokerClient::~ScriptedBrokerClient() = default;

// Answers for one operation are used first in, first out. The name must match the one the request
// method gives to dispatch(); a misspelt name raises no error, it just leaves the request
// unanswered.
void ScriptedBrokerClient::queue(const std::string& operation, Timing timing, Delivery deliver)
{
    m_answers[operation].push_back({timing, std::move(deliver)});
}

ScriptedBrokerClient& ScriptedBrokerClient::on_connect(BrokerResult result, CertResult cert, Timing timing,
                                                       bool started)
{
    // Kept in a queue of its own beside the answers, one entry for each on_connect(), so that
    // connect_to_broker() can take both in step.
    m_connect_started.push_back(started);
    // Result and certificate are captured by value because the delivery may happen long after this
    // call. The cast throws std::bad_any_cast if the stored handler has another type.
    queue("connect_to_broker", timing, [result, cert](const std::any& handler) {
        std::any_cast<const BrokerConnectedHandler&>(handler)(result, cert);
    });
    return *this;
}

ScriptedBrokerClient& ScriptedBrokerClient::on_hello(BrokerResult result, AuthResult auth, Timing timing)
{
    queue("send_hello", timing, [result, auth](const std::any& handler) {
        std::any_cast<const SendHelloResponseHandler&>(handler)(result, HelloResult("en_US"), auth);
    });
    return *this;
}

// Serves every operation that ends in an AuthenticationHandler, for example
// "send_certificate_confirmation". Naming an operation with another handler type compiles, but
// throws when the answer is delivered.
ScriptedBrokerClient& ScriptedBrokerClient::on_auth(const std::string& operation, BrokerResult result, AuthResult auth,
                                                    Timing timing)
{
    queue(operation, timing, [result, auth](const std::any& handler) {
        std::any_cast<const AuthenticationHandler&>(handler)(result, auth);
    });
    return *this;
}

ScriptedBrokerClient& ScriptedBrokerClient::on_desktop_list(BrokerResult result, DesktopListResult list, Timing timing)
{
    queue("send_get_desktop_list_request", timing, [result, list](const std::any& handler) {
        std::any_cast<const DesktopsListHandler&>(handler)(result, list);
    });
    return *this;
}

ScriptedBrokerClient& ScriptedBrokerClient::on_connect_desktop(BrokerResult result, DesktopConnectionResult connection,
                                                               Timing timing)
{
    queue("send_connect_to_desktop", timing, [result, connection](const std::any& handler) {
        std::any_cast<const DesktopConnectHandler&>(handler)(result, connection);
    });
    return *this;
}

ScriptedBrokerClient& ScriptedBrokerClient::on_reset(BrokerResult result, Timing timing)
{
    queue("send_reset_desktop", timing,
          [result](const std::any& handler) { std::any_cast<const ResetDesktopHandler&>(handler)(result); });
    return *this;
}

ScriptedBrokerClient& ScriptedBrokerClient::on_logout(BrokerResult result, Timing timing)
{
    queue("send_do_logout", timing,
          [result](const std::any& handler) { std::any_cast<const LogoutHandler&>(handler)(result); });
    return *this;
}

void ScriptedBrokerClient::dispatch(const std::string& operation, std::any handler)
{
    auto found = m_answers.find(operation);
    if (found == m_answers.end() || found->second.empty())
    {
        // Without a scripted answer the request stays open, as with a broker that does not reply.
        // The handler is kept but not called.
        m_unanswered.push_back(std::move(handler));
        return;
    }
    // The answer leaves the queue before it is fired. An inline handler may send the next request
    // at once and so come back into dispatch(), which must then find the following answer and not
    // this one.
    Answer answer = std::move(found->second.front());
    found->second.pop_front();
    // Holds its own copies of the delivery and the handler, so it can run after this call and its
    // local variables are gone.
    std::function<void()> fire = [deliver = answer.deliver, handler]() { deliver(handler); };
    switch (answer.timing.mode)
    {
    case Timing::INLINE:
        fire();
        break;
    case Timing::AFTER_POLLS:
        m_pending.push_back({answer.timing.polls, std::move(fire)});
        break;
    case Timing::NEVER:
        m_withheld.push_back(std::move(fire));
        break;
    }
}

void ScriptedBrokerClient::deliver_withheld()
{
    std::vector<std::function<void()>> late;
    // Swapped out first, since a handler may send a new request whose answer is withheld too. That
    // one goes into the emptied list and waits for the next call, and the loop's vector does not
    // change underneath it.
    late.swap(m_withheld);
    for (auto& fire : late)
        fire();
}

void ScriptedBrokerClient::update()
{
    ++updates;
    if (m_poll_log)
        m_poll_log->push_back(m_poll_name);
    // Due answers are collected first and fired after the loop. A handler may send a request that
    // adds to m_pending, which must not happen while that container is being walked.
    std::vector<std::function<void()>> due;
    for (auto it = m_pending.begin(); it != m_pending.end();)
    {
        // Counted down before the comparison: with polls at 3 the answer comes in the third
        // update(), and with 1 or 0 in the very next one.
        if (--it->remaining <= 0)
        {
            due.push_back(std::move(it->fire));
            it = m_pending.erase(it);
        }
        else
        {
            ++it;
        }
    }
    for (auto& fire : due)
        fire();
}

bool ScriptedBrokerClient::connect_to_broker(const std::string& url, const std::string& product_name,
                                             const std::string& product_version, const std::string& platform,
                                             const std::string& locale, Security::Modes mode,
                                             const std::string& broker_version, bool oauth_enabled,
                                             BrokerConnectedHandler handler)
{
    // Written before the outcome is known, so an attempt that fails to start is in the list as
    // well.
    requests.push_back("connect_to_broker " + url + " | " + product_name + " | " + product_version + " | " + platform +
                       " | " + locale + " | mode " + std::to_string(static_cast<int>(mode)) + " | " + broker_version +
                       " | oauth " + flag(oauth_enabled));
    // Stays true when no on_connect() was scripted; the request then starts but gets no answer.
    bool started = true;
    if (!m_connect_started.empty())
    {
        started = m_connect_started.front();
        m_connect_started.pop_front();
    }
    if (!started)
    {
        // An attempt that does not start must not call its handler, so the answer queued with it
        // is dropped. Example: on_connect() with started false, then one with true. The first
        // attempt returns false and discards its answer, and the second gets its own; without the
        // drop it would receive the first one's.
        auto& queued = m_answers["connect_to_broker"];
        if (!queued.empty())
            queued.pop_front();
        return false;
    }
    // With inline timing the handler has already run by the time true is returned.
    dispatch("connect_to_broker", handler);
    return true;
}

// Only counts and records. Pending and withheld answers are kept, so a test can let one arrive
// after the connection was given up.
void ScriptedBrokerClient::disconnect_from_broker()
{
    ++disconnects;
    requests.push_back("disconnect_from_broker");
}

void ScriptedBrokerClient::send_hello(SendHelloResponseHandler handler)
{
    requests.push_back("send_hello");
    dispatch("send_hello", handler);
}

void ScriptedBrokerClient::get_authentication_configuration(AuthenticationHandler handler)
{
    requests.push_back("get_authentication_configuration");
    dispatch("get_authentication_configuration", handler);
}

// The fields are joined with bars in the order user, password, domain, and tests compare that text
// exactly.
void ScriptedBrokerClient::send_password_authentication(const std::string& user, const std::string& password,
                                                        const std::string& domain, AuthenticationHandler handler)
{
    requests.push_back("send_password_authentication " + user + " | " + password + " | " + domain);
    dispatch("send_password_authentication", handler);
}

void ScriptedBrokerClient::send_oauth_authentication(const std::string& code, AuthenticationHandler handler)
{
    requests.push_back("send_oauth_authentication " + code);
    dispatch("send_oauth_authentication", handler);
}

void ScriptedBrokerClient::send_securid_authentication(const std::string& user, const std::string& passcode,
                                                       AuthenticationHandler handler)
{
    requests.push_back("send_securid_authentication " + user + " | " + passcode);
    dispatch("send_securid_authentication", handler);
}

void ScriptedBrokerClient::send_securid_token_code(const std::string& token_code, AuthenticationHandler handler)
{
    requests.push_back("send_securid_token_code " + token_code);
    dispatch("send_securid_token_code", handler);
}

void ScriptedBrokerClient::send_securid_pinchange(const std::string& pin1, const std::string& pin2,
                                                  AuthenticationHandler handler)
{
    requests.push_back("send_securid_pinchange " + pin1 + " | " + pin2);
    dispatch("send_securid_pinchange", handler);
}

void ScriptedBrokerClient::send_securid_wait(AuthenticationHandler handler)
{
    requests.push_back("send_securid_wait");
    dispatch("send_securid_wait", handler);
}

void ScriptedBrokerClient::send_accept_disclaimer(bool accept, AuthenticationHandler handler)
{
    requests.push_back("send_accept_disclaimer " + flag(accept));
    dispatch("send_accept_disclaimer", handler);
}

// Here the domain comes before the user, the other way round from send_password_authentication(),
// both in the parameters and in the recorded line.
void ScriptedBrokerClient::send_new_password(const std::string& domain, const std::string& user,
                                             const std::string& old_password, const std::string& new_password,
                                             const std::string& new_password_again, AuthenticationHandler handler)
{
    requests.push_back("send_new_password " + domain + " | " + user + " | " + old_password + " | " + new_password +
                       " | " + new_password_again);
    dispatch("send_new_password", handler);
}

void ScriptedBrokerClient::send_certificate_confirmation(bool accept, const std::string& first,
                                                         const std::string& second, AuthenticationHandler handler)
{
    // Empty texts leave their separators in place: accepting with two empty strings gives
    // "send_certificate_confirmation 1 |  | ".
    requests.push_back("send_certificate_confirmation " + flag(accept) + " | " + first + " | " + second);
    dispatch("send_certificate_confirmation", handler);
}

void ScriptedBrokerClient::send_get_desktop_list_request(DesktopsListHandler handler)
{
    requests.push_back("send_get_desktop_list_request");
    dispatch("send_get_desktop_list_request", handler);
}

void ScriptedBrokerClient::send_connect_to_desktop(const std::string& desktop_id, DesktopConnectHandler handler)
{
    requests.push_back("send_connect_to_desktop " + desktop_id);
    dispatch("send_connect_to_desktop", handler);
}

void ScriptedBrokerClient::send_reset_desktop(const std::string& desktop_id, ResetDesktopHandler handler)
{
    requests.push_back("send_reset_desktop " + desktop_id);
    dispatch("send_reset_desktop", handler);
}

void ScriptedBrokerClient::send_do_logout(LogoutHandler handler)
{
    requests.push_back("send_do_logout");
    dispatch("send_do_logout", handler);
}

void ScriptedBrokerClient::set_known_desktops(const std::vector<DesktopInfo>& desktops)
{
    // Replaces the earlier set instead of adding to it, so an empty list forgets every desktop. If
    // two entries share an id, the later one stays.
    m_desktop_map.clear();
    for (const DesktopInfo& desktop : desktops)
        m_desktop_map[desktop.id] = desktop;
}
