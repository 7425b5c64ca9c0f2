#pragma once

#include "broker_client_tools/ConnectionBrokerClient.h"
#include "vorix_client.h"

#include <memory>
#include <string>

// The three records the session library takes for one session, zeroed when
// made and freed with this object.
class SessionRecords
{
public:
    SessionRecords();

    // Copies the session details with a length check per field, in the
    // library's field order. On the first text that does not fit, returns
    // false with that field's message; the records must then not be used.
    bool fill(const ConnectionBrokerClient::Target& target, const ConnectionBrokerClient::AltTargets& alt_targets,
              const ConnectionBrokerClient::GatewayTicket& ticket, std::string& failure_message);

    sHALV_VORIX_CLIENT_TARGET* target() { return m_target.get(); }
    sHALV_VORIX_CLIENT_ALT_TARGETS* alt_targets() { return m_alt_targets.get(); }
    sHALV_VORIX_CLIENT_GATEWAY_TICKET* ticket() { return m_ticket.get(); }

private:
    std::unique_ptr<sHALV_VORIX_CLIENT_TARGET> m_target;
    std::unique_ptr<sHALV_VORIX_CLIENT_GATEWAY_TICKET> m_ticket;
    std::unique_ptr<sHALV_VORIX_CLIENT_ALT_TARGETS> m_alt_targets;
};

// Copies text with its NUL into a field of field_size bytes when it is
// shorter than the field; otherwise leaves the field alone and returns false.
bool copy_to_field(char* field, std::size_t field_size, const std::string& text);
