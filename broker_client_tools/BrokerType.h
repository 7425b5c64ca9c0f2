#pragma once

#include <cstdint>

// The kinds of endpoint the probe can find at an address. Kept apart from the
// probe so that the factory and its users need not see the transport.
struct BrokerTypeValues {
    enum BROKER_TYPE : int {
        BROKER_PROBE_FAILED = -2,
        BROKER_UNKNOWN = -1,
        BROKER_VORIX = 0,
        BROKER_KELM = 1,
        BROKER_HARDHOST = 3,
    };
};

// Four-character client codes: the first character in the most significant byte.
constexpr uint32_t make_broker_type_code(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

constexpr uint32_t BROKER_TYPE_CODE_VORIX = make_broker_type_code("VORI");
constexpr uint32_t BROKER_TYPE_CODE_KELM = make_broker_type_code("KELM");
constexpr uint32_t BROKER_TYPE_CODE_HARDHOST = make_broker_type_code("HARD");
