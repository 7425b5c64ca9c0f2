/*
 * Finds the hardware address of the network adapter that holds a given local IP address and
 * returns it as upper-case hex text. get_local_mac_address() fetches the adapter list from the
 * system into a byte buffer, and find_mac_address_in_adapters() walks that list without a system
 * call of its own. A failure on the way is logged and answered with the all-zero address.
 */
#include "broker_client_tools/local_identity.h"
#include "broker_client_utils/broker_log.h"
#include "platform/windows/adapter_mac.h"

#include <cstdio>
#include <vector>

namespace {

const char kFallbackMac[] = "00:00:00:00:00:00";

// The attribute has every caller's format checked against its arguments.
void log_failure(const char* format, ...) __attribute__((format(printf, 1, 2)));

void log_failure(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    broker_log_message_v(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_FAILURE, HALV_ERR_FAILURE, format, args);
    va_end(args);
}

bool holds_address(const IP_ADAPTER_INFO& adapter, const std::string& local_ip)
{
    // The first address is embedded in the adapter record and further ones hang off Next. The
    // comparison is textual, so local_ip must be in the same dotted form.
    for (const IP_ADDR_STRING* address = &adapter.IpAddressList; address != nullptr; address = address->Next)
        if (local_ip == address->IpAddress.String)
            return true;
    return false;
}

std::string hardware_address_text(const IP_ADAPTER_INFO& adapter)
{
    std::string text;
    for (UINT i = 0; i < adapter.AddressLength; ++i) {
        char byte[4];
        // A colon follows each byte but the last: 00 1A 2B gives "00:1A:2B". Two digits, a colon
        // and the terminator fill the four chars exactly.
        std::snprintf(byte, sizeof byte, i + 1 < adapter.AddressLength ? "%02X:" : "%02X", adapter.Address[i]);
        text += byte;
    }
    return text;
}

} // namespace

std::string find_mac_address_in_adapters(const IP_ADAPTER_INFO* adapters, const std::string& local_ip)
{
    for (const IP_ADAPTER_INFO* adapter = adapters; adapter != nullptr; adapter = adapter->Next) {
        if (!holds_address(*adapter, local_ip))
            continue;
        // Must come before the formatting, which reads AddressLength bytes from the fixed-size
        // Address array.
        if (adapter->AddressLength > MAX_ADAPTER_ADDRESS_LENGTH) {
            log_failure("get_local_mac_address() : adapter AddressLength %d exceeds max %d",
                        int(adapter->AddressLength), MAX_ADAPTER_ADDRESS_LENGTH);
            return kFallbackMac;
        }
        return hardware_address_text(*adapter);
    }
    log_failure("get_local_mac_address() No adapter with IP %s", local_ip.c_str());
    return kFallbackMac;
}

std::string get_local_mac_address(std::string local_ip)
{
    if (local_ip == "127.0.0.1") {
        log_failure("get_local_mac_address() received loopback ip address, returning fallback");
        return kFallbackMac;
    }
    // Room for one adapter first; the system says how much a longer list needs.
    ULONG size = sizeof(IP_ADAPTER_INFO);
    std::vector<unsigned char> buffer(size);
    DWORD result = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
    if (result == ERROR_BUFFER_OVERFLOW) {
        // The first call has put the needed byte count in size. data() is taken afresh below
        // because assign() may move the buffer.
        buffer.assign(size, 0);
        result = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
        if (result != ERROR_SUCCESS) {
            log_failure("get_local_mac_address() GetAdaptersInfo() with allocated buffer failed: %d", int(result));
            return kFallbackMac;
        }
    } else if (result != ERROR_SUCCESS) {
        log_failure("get_local_mac_address() GetAdaptersInfo() failed: %d", int(result));
        return kFallbackMac;
    }
    return find_mac_address_in_adapters(reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.data()), local_ip);
}
