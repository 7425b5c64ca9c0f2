/*
 * Holds what broker clients share: the constructors that fill the result records, and the listing
 * of known desktops. The failure constructors of BrokerResult and CertResult raise the error flag
 * themselves, so a default-constructed record means no failure. They also pass their texts through
 * valid_utf8 before storing them.
 */
#include "broker_client_tools/ConnectionBrokerClient.h"

#include "broker_client_utils/broker_log.h"
#include "broker_client_utils/text_utils.h"

BrokerResult::BrokerResult(Severity severity, const std::string& message, const std::string& title,
                           const std::string& detail, bool flag)
    : severity(severity), is_error(true), flag(flag), title(valid_utf8(title)), message(valid_utf8(message)),
      detail(valid_utf8(detail))
{
    // Error texts may quote a broker's reply, which need not be UTF-8.
}

// Delegates, so its texts get the same conversion; the detail stays empty.
BrokerResult::BrokerResult(const std::string& message, const std::string& title, bool flag)
    : BrokerResult(SEVERITY_COMMUNICATION_ERROR, message, title, std::string(), flag)
{
}

// Marks the check as failed and the certificate as unverified even when warning_only is true, so a
// reader must look at both flags.
CertResult::CertResult(const Security::X509CertInfo& cert_info, const std::string& message,
                       const std::string& host_name, bool warning_only)
    : failed(true), cert_info(cert_info), message(valid_utf8(message)), host_name(valid_utf8(host_name)),
      cert_verified(false), warning_only(warning_only)
{
}

DesktopConnectionResult::DesktopConnectionResult(const Target& target,
                                                 const GatewayTicket& gateway_ticket,
                                                 const AltTargets& alt_targets, bool usb_enabled)
    : value(DESKTOP_CONNECTED), target(target), gateway_ticket(gateway_ticket),
      alt_targets(alt_targets), usb_enabled(usb_enabled)
{
}

// The target, ticket and alternative targets keep their defaults, so both present flags are false.
DesktopConnectionResult::DesktopConnectionResult(Value value, const std::string& message,
                                                 const std::string& detail)
    : value(value), message(message), detail(detail)
{
}

ConnectionBrokerClient::~ConnectionBrokerClient() = default;

void log_unlisted_desktops(size_t offered)
{
    // Logs without comparing the counts, so the caller decides when the limit was passed. An offer
    // of 12000 is logged as 12000 offered, 10000 listed.
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK,
                       "The broker offered %zu desktops; only the first %zu are listed", offered, kMaxListedDesktops);
}

std::vector<DesktopInfo> desktop_list_of(const std::map<std::string, DesktopInfo>& desktops)
{
    // The map's order carries over: ids compare byte by byte, so "10" comes before "9". The
    // entries are copies, so changing the list leaves the map alone.
    std::vector<DesktopInfo> list;
    list.reserve(desktops.size());
    for (const auto& entry : desktops)
        list.push_back(entry.second);
    return list;
}

void ConnectionBrokerClient::get_desktop_list(std::vector<DesktopInfo>& out)
{
    out = desktop_list_of(m_desktop_map);
}
