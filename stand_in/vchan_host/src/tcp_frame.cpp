// The relay's framing, the same over every platform's link.
#include <cstring>

#include "tcp_link.h"

namespace vchan_host {

// Puts prefix and payload in one buffer, so that a frame goes out through one send_all call. The
// length is written low byte first: 300 (0x12C) becomes 2C 01 00 00.
bool send_frame(int socket, const std::vector<uint8_t> &datagram) {
    std::vector<uint8_t> frame(4 + datagram.size());
    const auto length = static_cast<uint32_t>(datagram.size());
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<uint8_t>(length >> (8 * i));
    std::memcpy(frame.data() + 4, datagram.data(), datagram.size());
    return send_all(socket, frame.data(), frame.size());
}

bool receive_frame(int socket, uint32_t max_length, std::vector<uint8_t> *datagram) {
    uint8_t prefix[4];
    if (!receive_all(socket, prefix, sizeof prefix)) return false;
    const uint32_t length = uint32_t(prefix[0]) | uint32_t(prefix[1]) << 8 | uint32_t(prefix[2]) << 16 |
                            uint32_t(prefix[3]) << 24;
    // Checked before the resize, so that a received prefix cannot make this end allocate more than
    // max_length bytes.
    if (length > max_length) return false;
    datagram->resize(length);
    return length == 0 || receive_all(socket, datagram->data(), length);
}

}  // namespace vchan_host
