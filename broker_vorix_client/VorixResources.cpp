/*
 * Turns the bodies of the resource-list and allocation replies into results for the client. Both
 * readers look at result-id first: success leads on to the payload, a known refusal becomes a
 * result value with the broker's message, and a missing element or unknown id becomes an error in
 * the BrokerResult. Helpers report a missing element through an error string, which the outermost
 * reader wraps with its title. Listed desktops pass through the caller's map, keyed by id, and the
 * list handed back is made from that map.
 */
#include "broker_vorix_client/VorixResources.h"

#include "broker_client_utils/broker_log.h"
#include "broker_vorix_client/VorixRequests.h"

#include <array>
#include <optional>
#include <utility>

namespace vorix_resources {

using xml_lookup::Node;

namespace {

const char* const kListTitle = "parsing get-resource-list-resp";
const char* const kAllocationTitle = "received message";
const char* const kUnknownResultId = "broker's result id cannot be recognized by the client";

// For a reply that cannot be understood: the error is in the BrokerResult and the list stays at
// its defaults.
ListOutcome list_failure(const std::string& message)
{
    return ListOutcome{BrokerResult(message, kListTitle, false), DesktopListResult()};
}

// For a reply that was understood but refuses the list. The BrokerResult is the same default one
// that a success carries, so callers must look at list.value to tell them apart.
ListOutcome list_refusal(int32_t value, const std::string& message)
{
    DesktopListResult list;
    list.value = value;
    list.message = message;
    return ListOutcome{BrokerResult(), list};
}

// The text of the first child `name`, or nothing (and `error` set to the
// message for it) when there is none.
std::optional<std::string> required_text(const Node& parent, const char* name, std::string& error)
{
    // Only a missing element is an error. One that is there but empty passes, so a caller that
    // needs content must test for it. On success `error` is left untouched.
    const Node* child = xml_lookup::first_child_element(parent, name);
    if (!child) {
        error = std::string("could not find ") + name + " tag";
        return std::nullopt;
    }
    return xml_lookup::text_of(*child);
}

// The protocols element must exist and hold at least one protocol; an empty one fails the
// resource, and with it the whole list.
bool read_protocols(const Node& resource, DesktopInfo& desktop, std::string& error)
{
    const Node* protocols = xml_lookup::first_child_element(resource, "protocols");
    if (!protocols) {
        error = "could not find protocols tag";
        return false;
    }
    const Node* protocol = xml_lookup::first_child_element(*protocols, "protocol");
    if (!protocol) {
        error = "could not find protocol tag";
        return false;
    }
    for (; protocol; protocol = xml_lookup::next_sibling_element(*protocol, "protocol"))
        desktop.protocols.push_back(xml_lookup::text_of(*protocol));
    return true;
}

// Icons are optional, but an icons element without a single icon is an error.
bool read_icons(const Node& resource, DesktopInfo& desktop, std::string& error)
{
    const Node* icons = xml_lookup::first_child_element(resource, "icons");
    if (!icons)
        return true;
    const Node* icon = xml_lookup::first_child_element(*icons, "icon");
    if (!icon) {
        error = "could not find icon tag";
        return false;
    }
    for (; icon; icon = xml_lookup::next_sibling_element(*icon, "icon")) {
        // Size and image are added together or not at all, so icon_sizes[i] belongs to icons[i].
        // An icon without a size is skipped and does not fail the resource.
        if (auto size = xml_lookup::attribute_of(*icon, "size")) {
            desktop.icon_sizes.push_back(*size);
            desktop.icons.push_back(xml_lookup::text_of(*icon));
        }
    }
    return true;
}

// Nothing here can fail: without the element, or without a CMD_OS_RESET entry, reset_allowed keeps
// its default. Other operations are ignored.
void read_operations(const Node& resource, DesktopInfo& desktop)
{
    const Node* operations = xml_lookup::first_child_element(resource, "supported-operations");
    if (!operations)
        return;
    for (const Node* operation = xml_lookup::first_child_element(*operations, "supported-operation"); operation;
         operation = xml_lookup::next_sibling_element(*operation, "supported-operation"))
        if (xml_lookup::text_of(*operation) == "CMD_OS_RESET")
            desktop.reset_allowed = true;
}

// Stops at the first missing element, so `error` names that one. The desktop is returned only when
// complete; no half-filled record reaches the map.
std::optional<DesktopInfo> read_resource(const Node& resource, std::string& error)
{
    DesktopInfo desktop;
    auto name = required_text(resource, "resource-name", error);
    if (!name)
        return std::nullopt;
    auto id = required_text(resource, "resource-id", error);
    if (!id)
        return std::nullopt;
    // Fetched as a node and not through required_text, because the session-type attribute is
    // needed as well as the text.
    const Node* type = xml_lookup::first_child_element(resource, "resource-type");
    if (!type) {
        error = "could not find resource-type tag";
        return std::nullopt;
    }
    desktop.name = std::move(*name);
    desktop.id = std::move(*id);
    desktop.type = xml_lookup::text_of(*type);
    // A resource-type without the attribute counts as "VDI"; an attribute that is present is taken
    // as it stands.
    desktop.session_type = xml_lookup::attribute_of(*type, "session-type").value_or("VDI");
    auto state = required_text(resource, "resource-state", error);
    if (!state)
        return std::nullopt;
    desktop.state = std::move(*state);
    if (!read_protocols(resource, desktop, error) || !read_icons(resource, desktop, error))
        return std::nullopt;
    read_operations(resource, desktop);
    return desktop;
}

ListOutcome read_resources(const ReplyDocument& document, const Node& response,
                           std::map<std::string, DesktopInfo>& desktop_map)
{
    const Node* resource = xml_lookup::first_child_element(response, "resource");
    // A successful list must name at least one resource; an empty one is reported as an error, not
    // as an empty list.
    if (!resource)
        return list_failure("could not find resource tag");
    // Counts the resources in the reply, not the records in the map: two with the same id count as
    // two, though the map keeps one.
    size_t offered = 0;
    for (; resource; resource = xml_lookup::next_sibling_element(*resource, "resource")) {
        // Past the bound a resource is counted, never read.
        if (++offered > kMaxListedDesktops)
            continue;
        std::string error;
        std::optional<DesktopInfo> desktop = read_resource(*resource, error);
        // One bad resource fails the whole reply, with the message for its first missing element.
        if (!desktop)
            return list_failure(error);
        // The id is copied first because the next line moves the desktop away; reading desktop->id
        // inside that call would depend on the order of the moves.
        std::string id = desktop->id;
        // A repeated id replaces the earlier record, so the last one in the reply wins.
        desktop_map.insert_or_assign(std::move(id), std::move(*desktop));
    }
    // Those past the document's bound were never built: it counted them.
    offered += document.left_out(response, "resource");
    // The map keeps the records the client knows; the list handed on is the
    // one copy of them.
    ListOutcome outcome{BrokerResult(), DesktopListResult()};
    outcome.list.value = DesktopListResult::DESKTOP_LIST_RECEIVED;
    // Built from the whole map, which is not cleared here, so whatever it held on entry counts
    // too.
    outcome.list.desktops = desktop_list_of(desktop_map);
    // The test also keeps the unsigned subtraction from wrapping. With three resources more than
    // the bound, unlisted becomes 3.
    if (offered > kMaxListedDesktops) {
        outcome.list.unlisted = offered - kMaxListedDesktops;
        log_unlisted_desktops(offered);
    }
    return outcome;
}

AllocationOutcome allocation_failure(const std::string& message)
{
    return AllocationOutcome{BrokerResult(message, kAllocationTitle, false), DesktopConnectionResult()};
}

// All four texts are needed. Which one is missing is not passed on, since an incomplete alternate
// does not fail the allocation.
std::optional<AltTarget> read_alt_target(const Node& node)
{
    std::string ignored;
    auto ip_address = required_text(node, "ip-address", ignored);
    auto hostname = required_text(node, "hostname", ignored);
    auto sni = required_text(node, "sni", ignored);
    auto port = required_text(node, "port", ignored);
    if (!ip_address || !hostname || !sni || !port)
        return std::nullopt;
    return AltTarget{*ip_address, *hostname, *sni, *port};
}

// The alternates are optional: without the list element the defaults come back. Otherwise count
// goes up with each target stored, and present is set by the first.
AltTargets read_alt_targets(const Node& response)
{
    AltTargets alt_targets;
    const Node* list = xml_lookup::first_child_element(response, "alternate-targets");
    if (!list)
        return alt_targets;
    for (const Node* node = xml_lookup::first_child_element(*list, "alternate-target"); node;
         node = xml_lookup::next_sibling_element(*node, "alternate-target")) {
        std::optional<AltTarget> alt = read_alt_target(*node);
        if (!alt)
            break; // an incomplete entry ends the list; the ones before it stay
        alt_targets.targets.push_back(*alt);
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK,
                           "Handling <allocate-resource-resp>: Alternate Target ip-addr = %s",
                           alt->ip_address.c_str());
        ++alt_targets.count;
        alt_targets.present = true;
    }
    return alt_targets;
}

// The ticket is optional, and a partial one is treated like none.
GatewayTicket read_gateway_ticket(const Node& response)
{
    GatewayTicket ticket;
    const Node* info = xml_lookup::first_child_element(response, "gateway-ticket-info");
    if (!info)
        return ticket;
    std::string ignored;
    auto data = required_text(*info, "gateway-ticket", ignored);
    auto creation_time = required_text(*info, "gt-creation-time", ignored);
    auto expiry_time = required_text(*info, "gt-expiry-time", ignored);
    // Tested before a field is filled, so a ticket that is not present never carries some of its
    // values.
    if (!data || !creation_time || !expiry_time)
        return ticket;
    ticket.data = *data;
    ticket.creation_time = *creation_time;
    ticket.expiry_time = *expiry_time;
    ticket.present = true;
    // The ticket is a credential, so it is logged only through masked_for_log.
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK,
                       "Handling <allocate-resource-resp>: Gateway Ticket = %s", masked_for_log(ticket.data).c_str());
    return ticket;
}

AllocationOutcome read_target(const Node& response, const std::string& protocol_version)
{
    const Node* target_node = xml_lookup::first_child_element(response, "target");
    if (!target_node)
        return allocation_failure("could not find target tag");
    Target target;
    // Pairs each element name with the member it fills. The pointers lead into the local target,
    // so the table must not outlive it; the order decides which missing element is reported first.
    const std::array<std::pair<const char*, std::string*>, 6> fields{{
        {"ip-address", &target.ip_address},
        {"hostname", &target.hostname},
        {"sni", &target.sni},
        {"port", &target.port},
        {"session-id", &target.session_id},
        {"connect-tag", &target.connect_tag},
    }};
    for (const auto& field : fields) {
        std::string error;
        auto text = required_text(*target_node, field.first, error);
        if (!text)
            return allocation_failure(error);
        *field.second = *text;
    }
    // required_text lets an empty element through, so the connect-tag needs this test of its own.
    // The other five fields may be empty.
    if (target.connect_tag.empty())
        return allocation_failure("connect-tag string is empty");
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK,
                       "Handling <allocate-resource-resp>: Target ip-addr=%s port=%s session-id=%s",
                       target.ip_address.c_str(), target.port.c_str(), target.session_id.c_str());
    AltTargets alt_targets;
    GatewayTicket ticket;
    // Under "2.0" both keep their defaults, even if the reply holds such elements.
    if (vorix_requests::is_version_greater_or_equal(protocol_version, "2.1")) {
        alt_targets = read_alt_targets(response);
        ticket = read_gateway_ticket(response);
    }
    return AllocationOutcome{BrokerResult(), DesktopConnectionResult(target, ticket, alt_targets, true)};
}

} // namespace

// Keeps the first four characters and the length: a secret of 20 characters starting with "abcd"
// gives "abcd... (20 characters)".
std::string masked_for_log(const std::string& secret)
{
    return secret.substr(0, 4) + "... (" + std::to_string(secret.size()) + " characters)";
}

// Writes to desktop_map only after LIST_SUCCESSFUL; a refusal leaves the map as it was.
ListOutcome read_resource_list(const ReplyDocument& document, const Node& response,
                               std::map<std::string, DesktopInfo>& desktop_map)
{
    const Node* result = xml_lookup::first_child_element(response, "result");
    if (!result)
        return list_failure("could not find result tag");
    const Node* result_id_node = xml_lookup::first_child_element(*result, "result-id");
    if (!result_id_node)
        return list_failure("could not find result-id tag");
    const std::string result_id = xml_lookup::text_of(*result_id_node);
    // Success is settled before result-str is looked up, so a successful reply may leave that
    // element out.
    if (result_id == "LIST_SUCCESSFUL")
        return read_resources(document, response, desktop_map);

    // Takes the last result-str if there are several, unlike read_allocation, which takes the
    // first.
    const Node* result_str = xml_lookup::last_child_element(*result, "result-str");
    if (!result_str)
        return list_failure("could not find result-str tag");
    if (result_id == "LIST_FAILED_NO_ENTITLEMENT")
        return list_refusal(DesktopListResult::DESKTOP_LIST_NO_ENTITLEMENT, xml_lookup::text_of(*result_str));
    if (result_id == "LIST_FAILED_NO_USER")
        return list_refusal(DesktopListResult::DESKTOP_LIST_NO_USER, xml_lookup::text_of(*result_str));
    return list_failure(kUnknownResultId);
}

// The protocol version matters only on success, where it decides whether alternate targets and the
// gateway ticket are read.
AllocationOutcome read_allocation(const Node& response, const std::string& protocol_version)
{
    const Node* result = xml_lookup::first_child_element(response, "result");
    if (!result)
        return allocation_failure("could not find result tag");
    const Node* result_id_node = xml_lookup::first_child_element(*result, "result-id");
    if (!result_id_node)
        return allocation_failure("could not find result-id tag");
    const std::string result_id = xml_lookup::text_of(*result_id_node);
    if (result_id == "ALLOC_SUCCESSFUL") {
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK,
                           "Handling <allocate-resource-resp>: result-id = ALLOC_SUCCESS");
        return read_target(response, protocol_version);
    }

    // Needed for every reply that is not a success, and checked before the id, so a missing text
    // is reported even when the id is unknown too.
    const Node* result_str = xml_lookup::first_child_element(*result, "result-str");
    if (!result_str)
        return allocation_failure("could not find result-str tag");
    // Optional: without it the refusal carries an empty detail.
    const Node* fail_reason = xml_lookup::first_child_element(response, "fail-reason-str");
    const std::string detail = fail_reason ? xml_lookup::text_of(*fail_reason) : std::string();
    // Refusals the client knows. They come back with a default BrokerResult, as a success does,
    // and the value in the connection result tells them apart. A new id needs a line here, or it
    // ends in the unknown-id error below.
    static const std::array<std::pair<const char*, DesktopConnectionResult::Value>, 4> refusals{{
        {"ALLOC_FAILED_INVALID_PARAMETER", DesktopConnectionResult::DESKTOP_INVALID_PARAMETER},
        {"ALLOC_FAILED_NO_USER", DesktopConnectionResult::DESKTOP_NO_USER},
        {"ALLOC_FAILED_TO_ALLOCATE_BROKER", DesktopConnectionResult::DESKTOP_BROKER_UNAVAILABLE},
        {"ALLOC_FAILED_TO_ALLOCATE_AGENT", DesktopConnectionResult::DESKTOP_AGENT_UNAVAILABLE},
    }};
    for (const auto& refusal : refusals)
        if (result_id == refusal.first)
            return AllocationOutcome{BrokerResult(),
                                     DesktopConnectionResult(refusal.second, xml_lookup::text_of(*result_str), detail)};
    return allocation_failure(kUnknownResultId);
}

} // namespace vorix_resources
