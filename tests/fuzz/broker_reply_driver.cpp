/*
 * Takes one client through a fixed series of requests and gives each the same reply. Twelve
 * requests come first, then a connect and a reset for up to four of the desktops the client now
 * lists, and the logout last. The same client is used throughout, so what it kept from earlier
 * replies is still there when later ones arrive.
 */
#include "tests/fuzz/broker_reply_driver.h"

#include <functional>
#include <vector>

namespace halv_fuzz {
namespace {

// Accepts arguments of any number and type, so one object serves as the callback of each request.
const auto kIgnore = [](auto&&...) {};

void answer(ConnectionBrokerClient& client, MockTransport& transport, IHttpsXmlClient::PostResult const& reply,
            std::function<void()> const& send)
{
    // The request goes first, so that there is one to answer, and update() lets the client handle
    // the reply before the next request is sent.
    send();
    transport.reply_result(reply);
    client.update();
}

}  // namespace

void answer_every_request(ConnectionBrokerClient& client, MockTransport& transport,
                          IHttpsXmlClient::PostResult const& reply)
{
    const std::vector<std::function<void()>> requests = {
        [&] { client.send_hello(kIgnore); },
        [&] { client.get_authentication_configuration(kIgnore); },
        [&] { client.send_password_authentication("alice", "Old-Pa55", "CORP", kIgnore); },
        [&] { client.send_oauth_authentication("code-123", kIgnore); },
        [&] { client.send_securid_authentication("alice", "123456", kIgnore); },
        [&] { client.send_securid_token_code("654321", kIgnore); },
        [&] { client.send_securid_pinchange("4321", "4321", kIgnore); },
        [&] { client.send_securid_wait(kIgnore); },
        [&] { client.send_accept_disclaimer(true, kIgnore); },
        [&] { client.send_new_password("CORP", "alice", "old", "new", "new", kIgnore); },
        [&] { client.send_certificate_confirmation(true, "a", "b", kIgnore); },
        [&] { client.send_get_desktop_list_request(kIgnore); },
    };
    for (auto const& send : requests)
        answer(client, transport, reply, send);

    // Identifiers the broker sent come back in later requests.
    std::vector<DesktopInfo> desktops;
    client.get_desktop_list(desktops);
    // The reply decides how many desktops there are, so the limit keeps a run short: at most 12 +
    // 4 * 2 + 1 = 21 requests.
    if (desktops.size() > 4)
        desktops.resize(4);
    for (DesktopInfo const& desktop : desktops) {
        answer(client, transport, reply, [&] { client.send_connect_to_desktop(desktop.id, kIgnore); });
        answer(client, transport, reply, [&] { client.send_reset_desktop(desktop.id, kIgnore); });
    }
    answer(client, transport, reply, [&] { client.send_do_logout(kIgnore); });
}

}  // namespace halv_fuzz
