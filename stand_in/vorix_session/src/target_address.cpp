/*
 * Checks a target record and extracts the address to connect to, and renders records as short text
 * for the log. read_target_address reports the first problem it finds, and describe turns that
 * into words. target_summary does not depend on this check: it bounds each read by the field size,
 * so it also works on a record that was refused.
 */
#include "stand_in/vorix_session/src/target_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace vorix_standin {
namespace {

bool is_loopback(const std::string& host) {
    if (host == "localhost") return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

bool read_port(const char* text, uint16_t& port) {
    if (*text == '\0') return false;
    unsigned long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<unsigned long>(*p - '0');
        // Tested after each digit, so value stays below 655360 and cannot overflow, however long
        // the text is.
        if (value > 65535) return false;
    }
    if (value == 0) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

bool field_is_terminated(const char* field, size_t size) { return std::memchr(field, '\0', size) != nullptr; }

TargetProblem read_target_address(const sHALV_VORIX_CLIENT_TARGET& target, TargetAddress& out) {
    // This must come first: the string assignment below reads up to a terminator and would run
    // past a field that has none. Fields not used here are checked too.
    if (!field_is_terminated(target.ip_address, sizeof target.ip_address) ||
        !field_is_terminated(target.hostname, sizeof target.hostname) ||
        !field_is_terminated(target.sni, sizeof target.sni) ||
        !field_is_terminated(target.port, sizeof target.port) ||
        !field_is_terminated(target.session_id, sizeof target.session_id) ||
        !field_is_terminated(target.connect_tag, sizeof target.connect_tag))
        return TargetProblem::Unterminated;
    out.host = target.ip_address[0] ? target.ip_address : target.hostname;
    if (out.host.empty()) return TargetProblem::NoAddress;
    // The port is judged before the address, so a remote host with port "0" is reported as
    // BadPort. On failure, out may be partly filled; use it only after None.
    if (!read_port(target.port, out.port)) return TargetProblem::BadPort;
    if (!is_loopback(out.host)) return TargetProblem::NotLoopback;
    return TargetProblem::None;
}

const char* describe(TargetProblem problem) {
    switch (problem) {
    case TargetProblem::None: return "usable";
    case TargetProblem::Unterminated: return "a text field is not terminated";
    case TargetProblem::NoAddress: return "no address";
    case TargetProblem::BadPort: return "the port is not a number from 1 to 65535";
    case TargetProblem::NotLoopback: return "only loopback targets are reachable";
    }
    return "unknown";
}

std::string printable(const char* text, size_t size, size_t limit) {
    std::string out;
    for (size_t i = 0; i < size && text[i] != '\0' && out.size() < limit; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A space also becomes '?', so a value cannot look like a further field of the summary: "a
        // b" shows as "a?b".
        out += (c >= 0x21 && c < 0x7f) ? static_cast<char>(c) : '?';
    }
    return out;
}

std::string target_summary(const sHALV_VORIX_CLIENT_TARGET& target) {
    return "ip=" + printable(target.ip_address, sizeof target.ip_address, 64) +
           " port=" + printable(target.port, sizeof target.port, 15) +
           " session=" + printable(target.session_id, sizeof target.session_id, 31) +
           " tag_len=" + std::to_string(strnlen(target.connect_tag, sizeof target.connect_tag));
}

}  // namespace vorix_standin
