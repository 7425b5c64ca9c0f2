/*
 * Implements the broker interface for a session with no broker behind it, so no method here opens
 * a connection or keeps state. The operations fall into three groups: some have empty bodies and
 * leave their handler uncalled, some answer their handler at once through refuse_unimplemented,
 * and the rest return a fixed value. A caller cannot count on a completion from an operation of
 * the first group. The order of calls does not matter, because nothing one call does is seen by
 * the next.
 */
#include "broker_client_tools/HardhostBrokerClient.h"

namespace {

// The titles are the operations' signatures, which is what the log of the
// sign-in phase shows for these refusals.
void refuse_unimplemented(const char* signature, const AuthenticationHandler& handler)
{
    // An empty std::function throws std::bad_function_call when invoked, so a caller that passed
    // no handler gets no answer instead of an exception.
    if (handler)
        handler(BrokerResult("error - unimplemented auth method", signature, false),
                AuthResult(AuthResult::AUTH_RESULT_NONE));
}

} // namespace

HardhostBrokerClient::~HardhostBrokerClient() = default;

// Nothing is ever pending here, because the refusals below call their handler before they return.
void HardhostBrokerClient::update() {}

uint32_t HardhostBrokerClient::broker_type() const
{
    return BROKER_TYPE_CODE_HARDHOST;
}

bool HardhostBrokerClient::connect_to_broker(const std::string&, const std::string&,
                                             const std::string&, const std::string&,
                                             const std::string&, Security::Modes,
                                             const std::string&, bool, BrokerConnectedHandler)
{
    // False is the whole answer: the connected handler is unnamed and never called, so the caller
    // must act on the return value.
    return false;
}

void HardhostBrokerClient::disconnect_from_broker() {}

void HardhostBrokerClient::send_hello(SendHelloResponseHandler) {}

// The handler is dropped uncalled, unlike in the SecurID steps below, which answer with an error.
void HardhostBrokerClient::get_authentication_configuration(AuthenticationHandler) {}

void HardhostBrokerClient::send_password_authentication(const std::string&, const std::string&,
                                                        const std::string&, AuthenticationHandler)
{
}

void HardhostBrokerClient::send_oauth_authentication(const std::string&, AuthenticationHandler) {}

void HardhostBrokerClient::send_securid_authentication(const std::string&, const std::string&,
                                                       AuthenticationHandler handler)
{
    // The handler runs inside this call, on the caller's thread, so it must not be invoked while
    // holding a lock that the handler also takes.
    refuse_unimplemented("virtual void HardhostBrokerClient::send_securid_authentication(const "
                         "std::string &, const std::string &, AuthenticationHandler)",
                         handler);
}

void HardhostBrokerClient::send_securid_token_code(const std::string&, AuthenticationHandler handler)
{
    refuse_unimplemented("virtual void HardhostBrokerClient::send_securid_token_code(const "
                         "std::string &, AuthenticationHandler)",
                         handler);
}

void HardhostBrokerClient::send_securid_pinchange(const std::string&, const std::string&,
                                                  AuthenticationHandler handler)
{
    refuse_unimplemented("virtual void HardhostBrokerClient::send_securid_pinchange(const "
                         "std::string &, const std::string &, AuthenticationHandler)",
                         handler);
}

void HardhostBrokerClient::send_securid_wait(AuthenticationHandler handler)
{
    refuse_unimplemented(
        "virtual void HardhostBrokerClient::send_securid_wait(AuthenticationHandler)", handler);
}

void HardhostBrokerClient::send_accept_disclaimer(bool, AuthenticationHandler handler)
{
    refuse_unimplemented(
        "virtual void HardhostBrokerClient::send_accept_disclaimer(bool, AuthenticationHandler)",
        handler);
}

void HardhostBrokerClient::send_new_password(const std::string&, const std::string&,
                                             const std::string&, const std::string&,
                                             const std::string&, AuthenticationHandler handler)
{
    // The refusal carries just the signature text; none of the names or passwords passed in reach
    // the result or the log through it.
    refuse_unimplemented("virtual void HardhostBrokerClient::send_new_password(const std::string "
                         "&, const std::string &, const std::string &, const std::string &, const "
                         "std::string &, AuthenticationHandler)",
                         handler);
}

void HardhostBrokerClient::send_certificate_confirmation(bool, const std::string&,
                                                         const std::string&,
                                                         AuthenticationHandler handler)
{
    refuse_unimplemented("virtual void HardhostBrokerClient::send_certificate_confirmation(bool, "
                         "const std::string &, const std::string &, AuthenticationHandler)",
                         handler);
}

void HardhostBrokerClient::send_get_desktop_list_request(DesktopsListHandler) {}

void HardhostBrokerClient::send_connect_to_desktop(const std::string&, DesktopConnectHandler) {}

void HardhostBrokerClient::send_reset_desktop(const std::string&, ResetDesktopHandler) {}

void HardhostBrokerClient::send_do_logout(LogoutHandler) {}

void HardhostBrokerClient::set_rsa_signing_handler(const RsaSigningHandler&) {}

// The pointer is neither stored nor given an extra reference, so ownership stays entirely with the
// caller.
void HardhostBrokerClient::set_client_certificate(x509_st*) {}

std::string HardhostBrokerClient::name() const
{
    return "Hard host";
}
