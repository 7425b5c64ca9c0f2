/*
 * Provides the fixture for sign-in tests: one harness, helpers that queue answers for named pages,
 * and builders for the results a scripted broker returns. A page helper gives the view a callback
 * and a result; when the dialogue reaches the page, the callback fills in its fields and the
 * result ends it. Helpers and builders therefore belong before harness.run, whereas
 * session_details and the list searches look at what the run has left.
 */
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pre_session/controller/PreSessionController.h"
#include "pre_session/controller/PreSessionMachine.h"
#include "tests/pre_session/support/SignInHarness.h"

// Shorthands for the scripts of the chart tests.
class SignInTest : public ::testing::Test
{
protected:
    using B = BrokerTypeValues;
    using R = ConnectionBrokerClient::BrokerResult;
    using A = ConnectionBrokerClient::AuthResult;

    void type_address(const std::string& url, const std::string& name = "", bool direct = false,
                      Interaction::EResultType result = Interaction::RESULT_NEXT)
    {
        // The callback runs later, when the page is polled, so it captures copies; references to
        // the arguments could be dangling by then.
        harness.view.answer<BrokerUrlInteraction>(
            "address",
            [url, name, direct](BrokerUrlInteraction& page) {
                // A cast to a reference throws std::bad_cast if the page is of another type, so a
                // wrong page cannot be written to unnoticed.
                auto& scripted = dynamic_cast<ScriptedBrokerUrl&>(page);
                scripted.url = url;
                scripted.name = name;
                scripted.direct = direct;
            },
            result);
    }

    // Sets the domain in every case, so an empty argument replaces what the page had preselected.
    // type_credentials leaves that field alone.
    void log_in(const std::string& user, const std::string& password, const std::string& domain,
                Interaction::EResultType result = Interaction::RESULT_NEXT)
    {
        harness.view.answer<DomainLoginInteraction>(
            "login",
            [user, password, domain](DomainLoginInteraction& page) {
                auto& scripted = dynamic_cast<ScriptedDomainLogin&>(page);
                scripted.user = user;
                scripted.pass = password;
                scripted.selected_domain = domain;
            },
            result);
    }

    // Picks a saved connection on the saved-connections page.
    void choose(SignInHarness& h, const std::string& name, Interaction::EResultType result = Interaction::RESULT_NEXT)
    {
        // The name is written even when it is empty, as in choose("", RESULT_QUIT), where only the
        // result matters. Taking the harness as an argument lets a test use one other than the
        // fixture's.
        h.view.answer<ConnectionManagerInteraction>(
            "saved connections",
            [name](ConnectionManagerInteraction& page) { dynamic_cast<ScriptedConnectionManager&>(page).selected = name; },
            result);
    }
    void choose(const std::string& name, Interaction::EResultType result = Interaction::RESULT_NEXT)
    {
        choose(harness, name, result);
    }

    // Opens the saved connection for editing on the address page.
    void edit_saved(const std::string& name)
    {
        harness.view.answer<ConnectionManagerInteraction>(
            "saved connections",
            [name](ConnectionManagerInteraction& page) {
                auto& scripted = dynamic_cast<ScriptedConnectionManager&>(page);
                // The page ends with the same result as for a new connection, so this flag and the
                // name below are what mark it as an edit.
                scripted.editing = true;
                scripted.edit_connection = name;
            },
            Interaction::RESULT_NEW_CONNECTION);
    }

    // Types a name and password and keeps the domain the page preselected.
    static void type_credentials(SignInHarness& h, const std::string& user, const std::string& password)
    {
        h.view.answer<DomainLoginInteraction>(
            "login",
            [user, password](DomainLoginInteraction& page) {
                auto& scripted = dynamic_cast<ScriptedDomainLogin&>(page);
                scripted.user = user;
                scripted.pass = password;
            },
            Interaction::RESULT_NEXT);
    }

    // The type is a plain int so that the AUTH_RESULT constants can be passed directly. The
    // strings are taken by value and moved into the result.
    static A step(int type, const std::string& message = "", std::vector<std::string> strings = {})
    {
        A auth(type, message);
        auth.strings = std::move(strings);
        return auth;
    }

    static ConnectionBrokerClient::DesktopInfo desktop(const std::string& name, const std::string& id)
    {
        ConnectionBrokerClient::DesktopInfo info;
        info.name = name;
        info.id = id;
        return info;
    }

    static ConnectionBrokerClient::DesktopListResult desktop_list(std::vector<ConnectionBrokerClient::DesktopInfo> list)
    {
        ConnectionBrokerClient::DesktopListResult result;
        // Set explicitly, so that an empty list also counts as received and can stand for a user
        // without desktops.
        result.value = ConnectionBrokerClient::DesktopListResult::DESKTOP_LIST_RECEIVED;
        result.desktops = std::move(list);
        return result;
    }

    // Only the address varies. The other values are fixed, so a test can compare what the
    // controller hands out with known text.
    static ConnectionBrokerClient::DesktopConnectionResult connected_to(const std::string& address)
    {
        ConnectionBrokerClient::Target target;
        target.ip_address = address;
        target.hostname = "desk.example";
        target.sni = "desk.example";
        target.port = "4173";
        target.session_id = "S-1";
        target.connect_tag = "TAG123456";
        ConnectionBrokerClient::GatewayTicket ticket;
        ticket.present = true;
        ticket.data = "ticket";
        ticket.creation_time = "1";
        ticket.expiry_time = "2";
        ConnectionBrokerClient::AltTargets alt;
        alt.present = true;
        // Has to agree with the number of targets added below, since the count is a field of its
        // own and does not follow the vector.
        alt.count = 1;
        alt.targets.push_back({"127.0.0.2", "alt.example", "alt.example", "4174"});
        return ConnectionBrokerClient::DesktopConnectionResult(target, ticket, alt, false);
    }

    size_t count(const std::vector<std::string>& list, const std::string& item)
    {
        // std::count returns a signed number; as size_t it can be compared with unsigned literals
        // without a warning.
        return std::count(list.begin(), list.end(), item);
    }

    static ConnectionBrokerClient::CertResult verified()
    {
        ConnectionBrokerClient::CertResult cert;
        cert.cert_verified = true;
        return cert;
    }

    // The caller decides whether the user may go on despite the complaint, so both the acceptable
    // and the final refusal can be scripted.
    static ConnectionBrokerClient::CertResult needs_consent(bool can_continue)
    {
        Security::X509CertInfo info;
        info.issued_to_common_name = "broker.example";
        return ConnectionBrokerClient::CertResult(info, "the certificate is self-signed", "broker.example",
                                                  can_continue);
    }

    // A Kelm broker that connects with a verified certificate and answers the
    // hello with the given step.
    ScriptedBrokerClient& kelm_broker(int hello_step = A::AUTH_RESULT_NONE)
    {
        // The probe's answer makes the dialogue ask for this kind of client, and the client is
        // scripted to match. The returned reference is to the harness's own client, so a test can
        // add further steps to it before the run.
        harness.probe_answers(B::BROKER_KELM);
        ScriptedBrokerClient& broker = harness.client(B::BROKER_KELM);
        broker.on_connect(R(), verified()).on_hello(R(), A(hello_step));
        return broker;
    }

    static PreSessionOptions options()
    {
        // Returned by value, so a test can chain more settings onto the result, as in
        // options().initShowSavedConnections(true).
        PreSessionOptions options;
        options.initLanguage("en_US").initBrokerVersion("2.1");
        return options;
    }

    // What the controller hands the session for the desktop it connected.
    struct SessionDetails
    {
        bool handed_out = false;
        ConnectionBrokerClient::Target target;
        ConnectionBrokerClient::AltTargets alt;
        ConnectionBrokerClient::GatewayTicket ticket;
        bool usb = false;
    };

    // usb_before: the value the USB flag holds before the call, so that a
    // test can see the controller overwrite it.
    SessionDetails session_details(bool usb_before = false)
    {
        SessionDetails details;
        details.usb = usb_before;
        // The call fills the fields of details by reference. When handed_out is false, the other
        // fields say nothing about a connected desktop.
        details.handed_out =
            harness.controller().get_session_details(details.target, details.alt, details.ticket, details.usb);
        return details;
    }

    static bool contains(const std::vector<std::string>& list, const std::string& item)
    {
        return std::find(list.begin(), list.end(), item) != list.end();
    }

    // Index of the first entry equal to item, or the size.
    static size_t index_of(const std::vector<std::string>& list, const std::string& item)
    {
        // A missing entry gives the size, which is larger than any real index: in a list of two it
        // gives 2. A check that one entry comes before another therefore also passes when the
        // second is absent, unless its presence is tested too.
        return std::find(list.begin(), list.end(), item) - list.begin();
    }

    // GoogleTest builds a new fixture for each test, so every test starts with a fresh harness.
    SignInHarness harness;
};
