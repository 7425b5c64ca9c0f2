#pragma once

#include "broker_client_tools/BrokerType.h"
#include "broker_client_tools/iUpdate.h"
#include "broker_client_utils/SecurityModes.h"
#include "broker_client_utils/X509CertInfo.h"
#include "broker_https_xml_client/IHttpsXmlClient.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct x509_st;

// How bad a failed broker request is; the sign-in phase picks its wording by it.
enum Severity : int32_t {
    SEVERITY_WARNING = 2,
    SEVERITY_ERROR = 3,
    SEVERITY_PROTOCOL_ERROR = 4,
    SEVERITY_COMMUNICATION_ERROR = 5,
};

// First argument of every completion: did the request fail, and how.
struct BrokerResult {
    Severity severity = SEVERITY_COMMUNICATION_ERROR;
    bool is_error = false;
    bool flag = false;
    std::string title;
    std::string message;
    std::string detail;

    BrokerResult() = default;
    BrokerResult(Severity severity, const std::string& message, const std::string& title,
                 const std::string& detail, bool flag);
    BrokerResult(const std::string& message, const std::string& title, bool flag);
};

// Outcome of the server-certificate check of connect_to_broker.
struct CertResult {
    bool failed = false;
    Security::X509CertInfo cert_info;
    std::string message;
    std::string host_name;
    bool cert_verified = false;
    bool warning_only = false;
    // The accepted-certificate store that could not be written for this
    // certificate; empty when nothing failed.
    std::string store_problem;

    CertResult() = default;
    CertResult(const Security::X509CertInfo& cert_info, const std::string& message,
               const std::string& host_name, bool warning_only);
};

struct HelloResult {
    std::string locale;

    HelloResult() = default;
    explicit HelloResult(const std::string& locale) : locale(locale) {}
};

// The one vocabulary in which every broker client reports an authentication step.
struct AuthResult {
    enum Type : int32_t {
        AUTH_RESULT_ERROR = -1,
        AUTH_RESULT_NONE = 0,
        AUTH_RESULT_AUTHENTICATED = 1,
        AUTH_RESULT_WINDOWS_PASSWORD = 2,
        AUTH_RESULT_PASSWORD_EXPIRED = 3,
        AUTH_RESULT_INVALID_CREDENTIALS = 4,
        AUTH_RESULT_ACCESS_DENIED = 5,
        AUTH_RESULT_SECURID = 6,
        AUTH_RESULT_SECURID_NEXT_TOKEN = 7,
        AUTH_RESULT_SECURID_NEW_PIN = 8,
        AUTH_RESULT_SECURID_WAIT = 9,
        AUTH_RESULT_DISCLAIMER = 10,
        AUTH_RESULT_CONFIRM_CERT = 12,
        AUTH_RESULT_OAUTH = 13,
        AUTH_RESULT_ALREADY_AUTHENTICATED = 14,
        AUTH_RESULT_NO_RESOURCE = 15,
        AUTH_RESULT_UNEXPECTED_METHOD = 16,
        AUTH_RESULT_DISCLAIMER_REJECTED = 17,
        AUTH_RESULT_WEAK_PASSWORD = 18,
        AUTH_RESULT_MAX_RETRIES = 19,
        AUTH_RESULT_NOT_SUPPORTED = 20,
        AUTH_RESULT_DC_ERROR = 21,
        AUTH_RESULT_OAUTH_CODE_INVALID = 22,
        AUTH_RESULT_OAUTH_TOKEN_INVALID = 23,
        AUTH_RESULT_OAUTH_TOKEN_SCOPE = 24,
    };

    int32_t type = AUTH_RESULT_NONE;
    std::string disclaimer;
    std::string message;
    std::string required_user_name;  // the only user the broker lets sign in at this step
    std::vector<std::string> strings;
    bool stop_card_monitoring = false;

    AuthResult() = default;
    explicit AuthResult(int32_t type, const std::string& message = std::string())
        : type(type), message(message)
    {
    }
};

// One desktop the broker offers.
struct DesktopInfo {
    std::string name;
    std::string id;
    std::string type;
    std::string state;
    std::vector<std::string> protocols;
    std::string session_type;
    std::vector<std::string> icon_sizes;
    std::vector<std::string> icons;
    bool reset_allowed = false;
};

struct DesktopListResult {
    enum Value : int32_t {
        DESKTOP_LIST_NONE = 0,
        DESKTOP_LIST_RECEIVED = 1,
        DESKTOP_LIST_NO_ENTITLEMENT = 2,
        DESKTOP_LIST_NO_USER = 3,
        DESKTOP_LIST_ERROR = 4,
    };

    int32_t value = DESKTOP_LIST_NONE;
    std::string message;
    std::vector<DesktopInfo> desktops;
    // Desktops the reply offered past kMaxListedDesktops, counted but not read.
    size_t unlisted = 0;
};

// The most desktops of one reply a client reads: each costs its records here
// and a row in the page, so a reply of a broker's largest body (hundreds of
// thousands of minimal desktops) stays as cheap as a list of this many.
constexpr size_t kMaxListedDesktops = 10000;
// The reply's document holds every desktop listed; those past it are counted.
static_assert(kMaxListedDesktops <= kMaxRepeatedElements, "a reply's document holds every listed desktop");

// Logs that a reply offered `offered` desktops, of which the first
// kMaxListedDesktops are listed.
void log_unlisted_desktops(size_t offered);

// The desktops a client knows, in the order of their ids: the list it hands on.
std::vector<DesktopInfo> desktop_list_of(const std::map<std::string, DesktopInfo>& desktops);

// Where the session library is to connect.
struct Target {
    std::string ip_address;
    std::string hostname;
    std::string sni;
    std::string port;
    std::string session_id;
    std::string connect_tag;
};

struct AltTarget {
    std::string ip_address;
    std::string hostname;
    std::string sni;
    std::string port;
};

struct AltTargets {
    bool present = false;
    int32_t count = 0;
    std::vector<AltTarget> targets;
};

struct GatewayTicket {
    bool present = false;
    std::string data;
    std::string creation_time;
    std::string expiry_time;
};

struct DesktopConnectionResult {
    enum Value : int32_t {
        DESKTOP_RESULT_NONE = 0,
        DESKTOP_CONNECTED = 1,
        DESKTOP_INVALID_PARAMETER = 2,
        DESKTOP_NO_USER = 3,
        DESKTOP_BROKER_UNAVAILABLE = 5,
        DESKTOP_AGENT_UNAVAILABLE = 6,
        DESKTOP_LAUNCH_ERROR = 7,
        DESKTOP_MAINTENANCE = 8,
        DESKTOP_NOT_ENTITLED = 9,
    };

    Value value = DESKTOP_RESULT_NONE;
    Target target;
    GatewayTicket gateway_ticket;
    AltTargets alt_targets;
    bool usb_enabled = false;
    std::string message;
    std::string detail;

    DesktopConnectionResult() = default;
    DesktopConnectionResult(const Target& target, const GatewayTicket& gateway_ticket,
                            const AltTargets& alt_targets, bool usb_enabled);
    DesktopConnectionResult(Value value, const std::string& message, const std::string& detail);
};

using BrokerConnectedHandler = std::function<void(BrokerResult, CertResult)>;
using SendHelloResponseHandler = std::function<void(BrokerResult, HelloResult, AuthResult)>;
using AuthenticationHandler = std::function<void(BrokerResult, AuthResult)>;
using ErrorResponseHandler = std::function<void(BrokerResult)>;
using DesktopsListHandler = std::function<void(BrokerResult, DesktopListResult)>;
using DesktopConnectHandler = std::function<void(BrokerResult, DesktopConnectionResult)>;
using ResetDesktopHandler = std::function<void(BrokerResult)>;
using LogoutHandler = std::function<void(BrokerResult)>;

// Signs with the client certificate's key (a smart card), of any type: the
// transport's handler (broker_https_xml_client/IHttpsXmlClient.h).
using BrokerRsaSigningHandler = RsaSigningHandler;

// The one interface through which the sign-in phase talks to any broker.
// Completions run inside update() on the caller's thread, except for
// operations a client answers itself, whose handler runs inside the call.
class ConnectionBrokerClient : public iUpdate {
public:
    // The result records are also reachable through the class, as
    // ConnectionBrokerClient::DesktopInfo and so on.
    using Severity = ::Severity;
    using BrokerResult = ::BrokerResult;
    using CertResult = ::CertResult;
    using HelloResult = ::HelloResult;
    using AuthResult = ::AuthResult;
    using DesktopInfo = ::DesktopInfo;
    using DesktopListResult = ::DesktopListResult;
    using Target = ::Target;

    // How long a broker may take to accept the connection and finish the TLS
    // handshake; a broker that never finishes it must not leave the sign-in
    // waiting for ever.
    static constexpr std::chrono::seconds kConnectLimit{30};
    // What the user sees when that limit passes.
    static constexpr const char* kConnectTimeoutText = "The connection broker did not answer in time.";
    static constexpr const char* kConnectingTitle = "connecting to connection broker";
    using AltTarget = ::AltTarget;
    using AltTargets = ::AltTargets;
    using GatewayTicket = ::GatewayTicket;
    using DesktopConnectionResult = ::DesktopConnectionResult;
    using BrokerConnectedHandler = ::BrokerConnectedHandler;
    using SendHelloResponseHandler = ::SendHelloResponseHandler;
    using AuthenticationHandler = ::AuthenticationHandler;
    using ErrorResponseHandler = ::ErrorResponseHandler;
    using DesktopsListHandler = ::DesktopsListHandler;
    using DesktopConnectHandler = ::DesktopConnectHandler;
    using ResetDesktopHandler = ::ResetDesktopHandler;
    using LogoutHandler = ::LogoutHandler;
    using RsaSigningHandler = ::BrokerRsaSigningHandler;

    ConnectionBrokerClient() = default;
    ConnectionBrokerClient(const ConnectionBrokerClient&) = delete;
    ConnectionBrokerClient& operator=(const ConnectionBrokerClient&) = delete;

    void update() override = 0;
    ~ConnectionBrokerClient() override;

    virtual uint32_t broker_type() const = 0;
    virtual bool connect_to_broker(const std::string& url, const std::string& product_name,
                                   const std::string& product_version, const std::string& platform,
                                   const std::string& locale, Security::Modes mode,
                                   const std::string& broker_version, bool oauth_enabled,
                                   BrokerConnectedHandler handler) = 0;
    virtual void disconnect_from_broker() = 0;
    virtual void send_hello(SendHelloResponseHandler handler) = 0;
    virtual void get_authentication_configuration(AuthenticationHandler handler) = 0;
    virtual void send_password_authentication(const std::string& user, const std::string& password,
                                              const std::string& domain,
                                              AuthenticationHandler handler) = 0;
    virtual void send_oauth_authentication(const std::string& code, AuthenticationHandler handler) = 0;
    virtual void send_securid_authentication(const std::string& user, const std::string& passcode,
                                             AuthenticationHandler handler) = 0;
    virtual void send_securid_token_code(const std::string& token_code,
                                         AuthenticationHandler handler) = 0;
    virtual void send_securid_pinchange(const std::string& pin1, const std::string& pin2,
                                        AuthenticationHandler handler) = 0;
    virtual void send_securid_wait(AuthenticationHandler handler) = 0;
    virtual void send_accept_disclaimer(bool accept, AuthenticationHandler handler) = 0;
    virtual void send_new_password(const std::string& domain, const std::string& user,
                                   const std::string& old_password, const std::string& new_password,
                                   const std::string& new_password_again,
                                   AuthenticationHandler handler) = 0;
    virtual void send_certificate_confirmation(bool accept, const std::string& first,
                                               const std::string& second,
                                               AuthenticationHandler handler) = 0;
    virtual void send_get_desktop_list_request(DesktopsListHandler handler) = 0;
    virtual void send_connect_to_desktop(const std::string& desktop_id,
                                         DesktopConnectHandler handler) = 0;
    // Empties out, then appends every known desktop in ascending id order.
    virtual void get_desktop_list(std::vector<DesktopInfo>& out);
    virtual void send_reset_desktop(const std::string& desktop_id, ResetDesktopHandler handler) = 0;
    virtual void send_do_logout(LogoutHandler handler) = 0;
    virtual void set_rsa_signing_handler(const RsaSigningHandler& handler) = 0;
    virtual void set_client_certificate(x509_st* certificate) = 0;
    virtual std::string name() const = 0;

    // Set by a client when the broker's method list selects OAuth; the
    // sign-in step then signs in with OAuth.
    bool oauth_selected() const { return m_oauth_chosen; }
    bool oauth_enabled() const { return m_oauth_enabled; }

protected:
    // Ordered by plain byte-wise id comparison.
    std::map<std::string, DesktopInfo> m_desktop_map;

    std::string m_product_name;
    std::string m_product_version;
    std::string m_platform;
    std::string m_locale;
    std::string m_local_hostname;
    std::string m_local_ip_address;
    std::string m_local_mac_address;
    std::string m_broker_version;

    bool m_oauth_enabled = false;
    bool m_oauth_chosen = false;
};
