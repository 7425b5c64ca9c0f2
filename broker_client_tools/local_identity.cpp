#include "broker_client_tools/local_identity.h"

#include "broker_client_utils/broker_log.h"
#include "common/event/include/halv_types.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace {

const size_t kMacTextLength = 17;

} // namespace

std::string generate_uuid(std::string mac)
{
    return generate_uuid_at(mac, std::time(nullptr));
}

std::string generate_uuid_at(const std::string& mac, std::time_t now)
{
    std::tm utc{};
    gmtime_r(&now, &utc);

    // Seconds since 1900 without leap days. The sum overflows 32 bits for
    // current dates; it is meant to wrap, so it is formed in unsigned
    // arithmetic, where wrapping is defined, and only then read as signed.
    const uint32_t seconds = uint32_t(utc.tm_sec) + 60u * uint32_t(utc.tm_min) +
                             3600u * uint32_t(utc.tm_hour) + 86400u * uint32_t(utc.tm_yday) +
                             31536000u * uint32_t(utc.tm_year);
    const int64_t ticks = int64_t(int32_t(seconds)) * 10000000;
    const uint64_t bits = uint64_t(ticks);

    // A generator of our own, seeded with the same second, so that the value
    // does not disturb (or depend on) anyone else's use of rand().
    std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(now));
    const uint32_t random = generator();

    char head[64];
    std::snprintf(head, sizeof head, "%8.8x-%4.4x-%4.4x-%2.2x%2.2x-", unsigned(bits & 0xFFFFFFFFu),
                  unsigned((bits >> 32) & 0xFFFFu), unsigned(((bits >> 48) & 0x0FFFu) | 0x1000u),
                  unsigned(((random >> 8) & 0x3Fu) | 0x80u), unsigned(random & 0xFFu));

    if (mac.size() < kMacTextLength) {
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_FAILURE, HALV_ERR_FAILURE,
                           "get_version1_uuid(): local_mac %s is not sufficient (%d chars required)",
                           mac.c_str(), int(kMacTextLength));
        return std::string();
    }
    std::string uuid = head;
    for (size_t pos = 0; pos <= 15; pos += 3)
        uuid += mac.substr(pos, 2);
    return uuid;
}
