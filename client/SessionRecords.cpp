/*
 * Copies the broker's session details into the fixed-size records handed to the session library.
 * fill() works through target, ticket and alternative targets, and each text passes through
 * copy_checked() to copy_to_field(), which refuses one that does not fit. The first refusal stops
 * the chain and its message is the one reported. Fields copied before it stay written, which is
 * why records from a failed fill() must not be used.
 */
#include "client/SessionRecords.h"

#include <algorithm>
#include <cstring>

namespace {

// A field and the message logged when a text does not fit it.
template <std::size_t N>
bool copy_checked(char (&field)[N], const std::string& text, const char* message, std::string& failure_message)
{
    // N is deduced from the array itself, so the limit follows the record's declaration; a plain
    // pointer would not compile here.
    if (copy_to_field(field, N, text))
        return true;
    failure_message = message;
    return false;
}

bool fill_target(sHALV_VORIX_CLIENT_TARGET& record, const ConnectionBrokerClient::Target& target,
                 std::string& failure)
{
    // && stops at the first text that is too long, so a later field cannot overwrite its message.
    return copy_checked(record.ip_address, target.ip_address, "ip-address string is too long", failure) &&
           copy_checked(record.hostname, target.hostname, "hostname string is too long", failure) &&
           copy_checked(record.port, target.port, "port string is too long", failure) &&
           copy_checked(record.sni, target.sni, "sni string is too long", failure) &&
           copy_checked(record.connect_tag, target.connect_tag, "connect-tag string is too long", failure) &&
           copy_checked(record.session_id, target.session_id, "session-id string is too long", failure);
}

bool fill_ticket(sHALV_VORIX_CLIENT_GATEWAY_TICKET& record, const ConnectionBrokerClient::GatewayTicket& ticket,
                 std::string& failure)
{
    // The texts are checked even when the ticket is marked as not present, so one that is too long
    // fails the fill in that case too.
    if (!(copy_checked(record.data, ticket.data, "gateway-ticket data string is too long", failure) &&
          copy_checked(record.creation_time, ticket.creation_time,
                       "gateway-ticket creation-time string is too long", failure) &&
          copy_checked(record.expiry_time, ticket.expiry_time, "gateway-ticket expiry-time string is too long",
                       failure)))
        return false;
    record.present = ticket.present ? 1 : 0;
    return true;
}

bool fill_alt_target(sHALV_VORIX_CLIENT_ALT_TARGET& record, const ConnectionBrokerClient::AltTarget& target,
                     std::string& failure)
{
    return copy_checked(record.ip_address, target.ip_address, "alt-target ip-address string is too long",
                        failure) &&
           copy_checked(record.hostname, target.hostname, "alt-target hostnamr string is too long", failure) &&
           copy_checked(record.port, target.port, "alt-target port string is too long", failure) &&
           copy_checked(record.sni, target.sni, "alt-target sni string is too long", failure);
}

// The count handed on never exceeds the entries the record holds or the
// entries the broker actually sent.
bool fill_alt_targets(sHALV_VORIX_CLIENT_ALT_TARGETS& record, const ConnectionBrokerClient::AltTargets& alt_targets,
                      std::string& failure)
{
    record.present = alt_targets.present ? 1 : 0;
    // Stays 0 until every entry is copied, so a refusal halfway never leaves a count that covers a
    // partly filled entry.
    record.count = 0;
    if (!alt_targets.present)
        return true;
    // The smallest of the announced count, the record's capacity and the entries received, and at
    // least 0. A count of 5 with 3 entries gives at most 3, and a count of -1 gives 0. The casts
    // give std::min the single type it needs.
    const int copied = std::max(
        0, std::min({alt_targets.count, int32_t(HALV_VORIX_CLIENT_MAX_ALT_TARGETS), int32_t(alt_targets.targets.size())}));
    for (int i = 0; i < copied; ++i)
        if (!fill_alt_target(record.targets[i], alt_targets.targets[std::size_t(i)], failure))
            return false;
    record.count = copied;
    return true;
}

}  // namespace

bool copy_to_field(char* field, std::size_t field_size, const std::string& text)
{
    // The NUL needs a byte as well: a field of 16 takes 15 characters, and a text of 16 is
    // refused, never cut short.
    if (text.size() >= field_size)
        return false;
    // Bytes after the NUL are not touched: they are zero in a new record, but keep the end of a
    // longer earlier text if a record is filled twice.
    std::memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

SessionRecords::SessionRecords()
    : m_target(new sHALV_VORIX_CLIENT_TARGET()),
      m_ticket(new sHALV_VORIX_CLIENT_GATEWAY_TICKET()),
      m_alt_targets(new sHALV_VORIX_CLIENT_ALT_TARGETS())
{
}

bool SessionRecords::fill(const ConnectionBrokerClient::Target& target,
                          const ConnectionBrokerClient::AltTargets& alt_targets,
                          const ConnectionBrokerClient::GatewayTicket& ticket, std::string& failure_message)
{
    return fill_target(*m_target, target, failure_message) && fill_ticket(*m_ticket, ticket, failure_message) &&
           fill_alt_targets(*m_alt_targets, alt_targets, failure_message);
}
