// The clipboard channel's receive path, both halves, in every handshake
// state, with the memory clipboards. The input is a run of records: one
// control byte (bit 0 the half, bits 1-3 a handshake state to put the half
// in first, 7 for none; bits 4-5 the redirect direction), a u16
// little-endian length, then that many bytes of datagram as the host would
// hand them over.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clipboard_instance.h"
#include "clipboard_protocol.h"
#include "clipboard_receive.h"
#include "platform_clipboard.h"
#include "tests/fuzz/clipboard_fuzz_seeds.h"

namespace {

int32_t quiet_send(uint32_t, const void *, uint32_t, uint32_t) { return 0; }
void quiet_log(const char *, uint32_t, int32_t, const char *) {}
int32_t open_status(const char *, uint32_t *state, uint32_t *channel, uint32_t *connection) {
    *state = VORIX_VCHAN_CHANNEL_STATE_OPEN;
    *channel = 1;
    *connection = 1;
    return 0;
}

struct Half {
    halv_clipboard_instance *instance;
    halv_clipboard_rx_assembly rx;
};

Half both_halves[2] = {{&g_halv_clipboard_client, {}}, {&g_halv_clipboard_server, {}}};

// The halves' events are named semaphores, which outlive the process unless
// they are removed.
void release_halves() {
    for (Half &half : both_halves) {
        halvvchan_clipboard_rx_release(&half.rx);
        halvvchan_clipboard_destroy_sync_objects(half.instance);
    }
}

Half *halves() {
    Half(&both)[2] = both_halves;
    static bool ready = false;
    if (!ready) {
        for (Half &half : both) {
            half.instance->host.vchan_send = quiet_send;
            half.instance->host.vchan_log = quiet_log;
            half.instance->host.vchan_get_status = open_status;
            half.instance->server_flag = &half == &both[1] ? 1 : 0;
            halvvchan_clipboard_reset_fields(half.instance);
            halvvchan_clipboard_create_sync_objects(half.instance);
            half.instance->channel_state = VORIX_VCHAN_CHANNEL_STATE_OPEN;
        }
        // Inflating 128 MiB per input would only slow the search.
        g_halv_clipboard_decompressed_limit = 8u << 20;
        std::atexit(release_halves);
        ready = true;
    }
    return both;
}

// Nothing of one input may reach the next.
void settle(Half &half) {
    halvvchan_clipboard_rx_release(&half.rx);
    ClearClipboard(half.instance);
    half.instance->self_change_counter = 0;
    while (vorix_os_event_wait(&half.instance->tx_event, 0) == VORIX_OS_OK) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Half *both = halves();
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t control = data[at];
        const size_t length = std::min<size_t>(data[at + 1] | size_t(data[at + 2]) << 8, size - at - 3);
        at += 3;
        Half &half = both[control & 1];
        const uint32_t state = (control >> 1) & 7;
        if (state != 7) half.instance->state = state;
        half.instance->direction = (control >> 4) & 3;
        // Exactly the delivered bytes, so that reading past them shows.
        const size_t delivered = std::min<size_t>(length, HALV_CLIPBOARD_MAX_DATAGRAM);
        const std::vector<unsigned char> datagram(data + at, data + at + delivered);
        halvvchan_clipboard_rx_datagram(half.instance, &half.rx, datagram.data(), static_cast<uint32_t>(delivered));
        at += length;
    }
    settle(both[0]);
    settle(both[1]);
    return 0;
}

namespace {

void put_u32(std::string &out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

std::string datagram(uint32_t op, uint32_t compression, uint32_t type, const std::string &payload, uint32_t format,
                     uint32_t last) {
    std::string out;
    for (uint32_t field : {op, compression, type, static_cast<uint32_t>(payload.size()), format, last})
        put_u32(out, field);
    return out + payload;
}

std::string record(unsigned half, unsigned state, unsigned direction, const std::string &bytes) {
    std::string out(1, static_cast<char>(half | state << 1 | direction << 4));
    out.push_back(static_cast<char>(bytes.size() & 0xFF));
    out.push_back(static_cast<char>(bytes.size() >> 8));
    return out + bytes;
}

std::string u32s(std::initializer_list<uint32_t> values) {
    std::string out;
    for (uint32_t value : values) put_u32(out, value);
    return out;
}

// A zlib stream of a short text, made at run time.
std::string deflated(const std::string &text) {
    uLongf size = compressBound(text.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef *>(&out[0]), &size, reinterpret_cast<const Bytef *>(text.data()), text.size(),
              Z_DEFAULT_COMPRESSION);
    out.resize(size);
    return out;
}

}  // namespace

std::vector<std::string> clipboard_fuzz_seeds() {
    const std::string invite = datagram(0, 0, 0, u32s({2}), 0, 1);
    const std::string invite_ok = datagram(0, 0, 1, u32s({2, 1}), 0, 1);
    const std::string clear = datagram(0, 0, 0, "", 0, 1);
    const std::string text = datagram(1, 0, 2, std::string("h\0i\0\0\0", 6), 13, 1);
    const std::string first_chunk = datagram(1, 0, 2, std::string(3072, 'x'), 1, 0);
    const std::string last_chunk = datagram(1, 0, 2, std::string(928, 'y'), 1, 1);
    const std::string packed = datagram(1, 1, 2, deflated(std::string(5000, 'z')), 13, 1);
    const std::string attribute = datagram(1, 0, 3, u32s({1, 0, 13}) + std::string(256, '\0'), 13, 1);
    std::vector<std::string> seeds;
    for (unsigned half : {0u, 1u}) {
        for (unsigned direction = 0; direction < 4; ++direction) {
            seeds.push_back(record(half, 5, direction, clear) + record(half, 7, direction, text));
            seeds.push_back(record(half, 5, direction, first_chunk) + record(half, 7, direction, last_chunk));
        }
        for (unsigned state = 0; state < 7; ++state) {
            seeds.push_back(record(half, state, 1, invite));
            seeds.push_back(record(half, state, 1, invite_ok));
            seeds.push_back(record(half, state, 1, clear) + record(half, 7, 1, packed));
            seeds.push_back(record(half, state, 1, first_chunk) + record(half, 7, 1, attribute) +
                            record(half, 7, 1, last_chunk));
        }
    }
    // A first datagram cut short of its header, then the rest of its message.
    seeds.push_back(record(0, 5, 1, clear) + record(0, 7, 1, std::string(10, '\0')) + record(0, 7, 1, last_chunk) +
                    record(0, 7, 1, text));
    seeds.push_back(record(1, 3, 1, invite) + record(0, 2, 1, invite_ok) + record(0, 7, 1, clear) +
                    record(0, 7, 1, text) + record(1, 7, 1, clear) + record(1, 7, 1, packed));
    return seeds;
}

