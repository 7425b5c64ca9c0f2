// Reading the session target records: where to connect, and summaries that
// never show a secret.
#pragma once

#include <cstdint>
#include <string>

#include "vorix_client.h"

namespace vorix_standin {

struct TargetAddress {
    std::string host;  // numeric address or "localhost"
    uint16_t port = 0;
};

enum class TargetProblem { None, Unterminated, NoAddress, BadPort, NotLoopback };

// The address to connect to: the ip-address field, else the host name.
// Only loopback addresses are reachable from the stand-in.
TargetProblem read_target_address(const sHALV_VORIX_CLIENT_TARGET& target, TargetAddress& out);
bool field_is_terminated(const char* field, size_t size);
const char* describe(TargetProblem problem);
// A text safe to show: printable ASCII only, at most `limit` characters.
std::string printable(const char* text, size_t size, size_t limit);
// "ip=.. port=.. session=.. tag_len=N": the connect tag only by its length.
std::string target_summary(const sHALV_VORIX_CLIENT_TARGET& target);

}  // namespace vorix_standin
