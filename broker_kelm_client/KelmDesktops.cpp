/*
 * Turns the response element of a desktop-related reply into an outcome for the client to hand to
 * its handler. Each reader starts at the result element, where the text "error" leads to the error
 * code and messages that follow it. Lookups often step from one found element to its later
 * siblings, so the order of elements in a reply matters. For lists and connections, a refusal with
 * a known code travels in the list or connection half beside a default BrokerResult, while a
 * malformed reply or unknown code fills the BrokerResult instead.
 */
#include "broker_kelm_client/KelmDesktops.h"

#include "broker_client_utils/broker_log.h"
#include "broker_kelm_client/KelmReplyChecks.h"

namespace kelm_desktops {

namespace {

using xml_lookup::first_child_element;
using xml_lookup::next_sibling_element;
using xml_lookup::Node;
using xml_lookup::text_of;

const char* const kTunnelTitle = "parsing tunnel connection reply";
const char* const kListTitle = "parsing get desktop list reply";
const char* const kDesktopsTitle = "parsing get desktops reply";
const char* const kConnectTitle = "parsing connect to desktop reply";
const char* const kConnectionTitle = "parsing get desktop connection reply";
const char* const kResetTitle = "parsing reset desktop reply";
const char* const kNoDesktops = "Unable to retreive available desktops.";
// Log lines carry the signature of the client's handler, not the name of the function here that
// writes them.
const char* const kListSignature =
    "void KelmBrokerClient::handle_get_desktop_list(const IHttpsXmlClient::PostResult &, DesktopsListHandler)";
const char* const kConnectSignature =
    "void KelmBrokerClient::handle_connect_to_desktop(const IHttpsXmlClient::PostResult &, DesktopConnectHandler)";

ListOutcome list_failure(const char* message, const char* title)
{
    return ListOutcome{BrokerResult(message, title, false), DesktopListResult()};
}

// Counterpart of list_failure: the broker half stays default-constructed, and the list's own value
// and message tell why there are no desktops.
ListOutcome list_refusal(int32_t value, const std::string& message)
{
    ListOutcome outcome;
    outcome.list.value = value;
    outcome.list.message = message;
    return outcome;
}

ConnectOutcome connect_failure(const std::string& message, const char* title)
{
    return ConnectOutcome{BrokerResult(message, title, false), DesktopConnectionResult()};
}

// Looks only at siblings after the result element, so an error-code placed before it counts as
// absent. "DESKTOPS_ERROR" becomes DESKTOP_LIST_ERROR with the broker's user message; a code
// outside the two known ones becomes a broker failure with a fixed text, and the user message is
// not passed on.
ListOutcome list_error(const Node& result)
{
    const Node* code = next_sibling_element(result, "error-code");
    if (!code)
        return list_failure("could not find error-code tag", kListTitle);
    const std::string user_message = kelm_reply::retrieve_user_message(result, kNoDesktops);
    const std::string code_text = text_of(*code);
    if (code_text == "NOT_AUTHENTICATED")
        return list_refusal(DesktopListResult::DESKTOP_LIST_NO_USER, user_message);
    if (code_text == "DESKTOPS_ERROR")
        return list_refusal(DesktopListResult::DESKTOP_LIST_ERROR, user_message);
    return list_failure("Unexpected error code received", kListTitle);
}

// A code in the table gives a connection result holding both the user message and the error text.
// Another code, say "BUSY" with no error-message beside it, gives a broker failure reading
// "Error-Code: BUSY. ".
ConnectOutcome connection_error(const Node& result)
{
    const Node* code = next_sibling_element(result, "error-code");
    if (!code)
        return connect_failure("could not find error-code tag", kConnectTitle);
    const std::string error_text = kelm_reply::retrieve_error_message(result);
    const std::string user_message = kelm_reply::retrieve_user_message(result, "Unable to connect to desktop.");
    static const std::map<std::string, DesktopConnectionResult::Value> refusals{
        {"DESKTOP_LAUNCH_ERROR", DesktopConnectionResult::DESKTOP_LAUNCH_ERROR},
        {"DESKTOP_MAINTENANCE_ERROR", DesktopConnectionResult::DESKTOP_MAINTENANCE},
        {"NOT_AUTHENTICATED", DesktopConnectionResult::DESKTOP_NO_USER},
        {"NOT_ENTITLED", DesktopConnectionResult::DESKTOP_NOT_ENTITLED},
    };
    const auto refusal = refusals.find(text_of(*code));
    if (refusal == refusals.end())
        return connect_failure(error_text, kConnectTitle);
    return ConnectOutcome{BrokerResult(), DesktopConnectionResult(refusal->second, user_message, error_text)};
}

// USB is permitted unless the reply says otherwise: a missing enable-usb element leaves it on, but
// once the element is there only the exact text "true" does, so "yes" or an empty element turns it
// off.
bool usb_permitted(const Node& response)
{
    const Node* enable_usb = first_child_element(response, "enable-usb");
    bool permitted = true;
    if (enable_usb) {
        const std::string text = text_of(*enable_usb);
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK, "<enable-usb> tag found. Value: %s",
                           text.c_str());
        permitted = text == "true";
    }
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK, "USB remoting is %s.",
                       permitted ? "enabled" : "disabled");
    return permitted;
}

} // namespace

TunnelOutcome tunnel_outcome(const Node& response)
{
    TunnelOutcome outcome;
    const Node* result = first_child_element(response, "result");
    if (!result) {
        outcome.report = list_failure("could not find result tag", kTunnelTitle);
        return outcome;
    }
    // Only the text "error" ends the chain; any other result text lets it go on, with the report
    // left at its defaults.
    if (text_of(*result) != "error") {
        outcome.proceed = true;
        return outcome;
    }
    const Node* code = next_sibling_element(*result, "error-code");
    if (!code)
        outcome.report = list_failure("could not find error-code tag", kTunnelTitle);
    else if (text_of(*code) == "NOT_AUTHENTICATED")
        outcome.report = list_refusal(DesktopListResult::DESKTOP_LIST_NO_USER,
                                      kelm_reply::retrieve_user_message(*result, kNoDesktops));
    else
        outcome.report = list_failure("Unexpected error code received", kTunnelTitle);
    return outcome;
}

// The map is not cleared here: records the caller left in it are reported along with the new ones.
// Desktops are stored as they are read, so a failure at a later one returns an empty list while
// the earlier ones remain in the map.
ListOutcome desktop_list_outcome(const ReplyDocument& document, const Node& response,
                                 std::map<std::string, DesktopInfo>& desktops)
{
    const Node* result = first_child_element(response, "result");
    if (!result)
        return list_failure("could not find result tag", kListTitle);
    if (text_of(*result) == "error")
        return list_error(*result);
    const Node* desktop = first_child_element(response, "desktop");
    if (!desktop)
        return list_failure("no desktops available", kDesktopsTitle);
    size_t offered = 0;
    for (; desktop; desktop = next_sibling_element(*desktop, "desktop")) {
        // Past the bound a desktop is counted, never read.
        if (++offered > kMaxListedDesktops)
            continue;
        DesktopInfo info;
        const Node* id = first_child_element(*desktop, "id");
        if (!id)
            return list_failure("could not find id tag", kDesktopsTitle);
        // The name is sought after the id, and reset-allowed after the name. A missing name fails
        // the whole list, whereas a missing reset-allowed only means that the desktop may not be
        // reset.
        const Node* name = next_sibling_element(*id, "name");
        if (!name)
            return list_failure("could not find name tag", kDesktopsTitle);
        const Node* reset_allowed = next_sibling_element(*name, "reset-allowed");
        info.id = text_of(*id);
        info.name = text_of(*name);
        info.reset_allowed = reset_allowed && text_of(*reset_allowed) == "true";
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK, "%s:id: %s name: %s", kListSignature,
                           info.id.c_str(), info.name.c_str());
        // The key is a separate copy because info, its id included, is moved from in the same
        // call.
        std::string key = info.id;
        desktops.insert_or_assign(std::move(key), std::move(info));
    }
    // Those past the document's bound were never built: it counted them.
    offered += document.left_out(response, "desktop");
    // The map keeps the records the client knows; the list handed on is the
    // one copy of them.
    ListOutcome outcome;
    outcome.list.value = DesktopListResult::DESKTOP_LIST_RECEIVED;
    outcome.list.desktops = desktop_list_of(desktops);
    // Counts elements offered, not records kept: two desktops with one id use up two places under
    // the bound but fill one map entry. Three more than kMaxListedDesktops gives unlisted = 3.
    if (offered > kMaxListedDesktops) {
        outcome.list.unlisted = offered - kMaxListedDesktops;
        log_unlisted_desktops(offered);
    }
    return outcome;
}

// Needs address, port and protocol-settings in that order as siblings, and a token inside
// protocol-settings. The first one not found ends the reading with a failure that names it, so a
// partly filled target is never returned.
ConnectOutcome connection_outcome(const Node& response)
{
    const Node* result = first_child_element(response, "result");
    if (!result)
        return connect_failure("could not find result tag", kConnectTitle);
    if (text_of(*result) == "error")
        return connection_error(*result);
    // Read from the start of the response, so enable-usb need not follow the address; its log
    // lines appear even when a later element turns out to be missing.
    const bool usb = usb_permitted(response);
    const Node* address = first_child_element(response, "address");
    if (!address)
        return connect_failure("could not find address tag", kConnectionTitle);
    const Node* port = next_sibling_element(*address, "port");
    if (!port)
        return connect_failure("could not find port tag", kConnectionTitle);
    const Node* settings = next_sibling_element(*port, "protocol-settings");
    if (!settings)
        return connect_failure("could not find protocol-settings tag", kConnectionTitle);
    const Node* token = first_child_element(*settings, "token");
    if (!token)
        return connect_failure("could not find token tag", kConnectionTitle);

    Target target;
    target.ip_address = text_of(*address);
    target.port = text_of(*port);
    target.connect_tag = text_of(*token);
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK, "%s: IP address is: %s", kConnectSignature,
                       target.ip_address.c_str());
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK, "%s: IP port is: %s", kConnectSignature,
                       target.port.c_str());
    // The tag is passed on whole in the target, but only its masked form goes into the log.
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK, "%s: session tag is: %s",
                       kConnectSignature, mask_token(target.connect_tag).c_str());
    return ConnectOutcome{BrokerResult(), DesktopConnectionResult(target, GatewayTicket(), AltTargets(), usb)};
}

// Unlike the other readers, takes a reply without a result element as success. The empty fallback
// matters: it lets broker_error see that there is no user message and report the error text
// instead.
BrokerResult reset_outcome(const Node& response)
{
    const Node* result = first_child_element(response, "result");
    if (!result || text_of(*result) != "error")
        return BrokerResult();
    return kelm_reply::broker_error(kelm_reply::retrieve_user_message(*result, ""),
                                    kelm_reply::retrieve_error_message(*result), kResetTitle);
}

// "ABCDE" becomes "ABCD<censored> (length 5)", while "ABCD" shows no characters and becomes
// "<censored> (length 4)", since four characters would be the whole token.
std::string mask_token(const std::string& token)
{
    std::string masked = token.size() >= 5 ? token.substr(0, 4) : std::string();
    return masked + "<censored> (length " + std::to_string(token.size()) + ")";
}

} // namespace kelm_desktops
