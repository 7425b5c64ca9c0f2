#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
        harness.view.answer<BrokerUrlInteraction>(
            "address",
            [url, name, direct](BrokerUrlInteraction& page) {
                auto& scripted = dynamic_cast<ScriptedBrokerUrl&>(page);
                scripted.url = url;
                scripted.name = name;
                scripted.direct = direct;
            },
            result);
    }

    static ConnectionBrokerClient::CertResult verified()
    {
        ConnectionBrokerClient::CertResult cert;
        cert.cert_verified = true;
        return cert;
    }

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
        harness.probe_answers(B::BROKER_KELM);
        ScriptedBrokerClient& broker = harness.client(B::BROKER_KELM);
        broker.on_connect(R(), verified()).on_hello(R(), A(hello_step));
        return broker;
    }

    static PreSessionOptions options()
    {
        PreSessionOptions options;
        options.initLanguage("en_US").initBrokerVersion("2.1");
        return options;
    }

    static bool contains(const std::vector<std::string>& list, const std::string& item)
    {
        return std::find(list.begin(), list.end(), item) != list.end();
    }

    // Index of the first entry equal to item, or the size.
    static size_t index_of(const std::vector<std::string>& list, const std::string& item)
    {
        return std::find(list.begin(), list.end(), item) - list.begin();
    }

    SignInHarness harness;
};
