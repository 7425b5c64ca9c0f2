#include "clipboard_fixture.h"

#include <zlib.h>

#include <cstdio>
#include <ostream>
#include <random>

namespace clipboard_test {

bool operator==(const Header &a, const Header &b) {
    return a.operation == b.operation && a.compression == b.compression && a.type == b.type &&
           a.length == b.length && a.format == b.format && a.last == b.last;
}

std::ostream &operator<<(std::ostream &out, const Header &h) {
    return out << "{op " << h.operation << " comp " << h.compression << " type " << h.type << " len " << h.length
               << " fmt " << h.format << " last " << h.last << "}";
}

uint32_t u32_at(const Bytes &bytes, size_t offset) {
    return uint32_t(bytes.at(offset)) | uint32_t(bytes.at(offset + 1)) << 8 | uint32_t(bytes.at(offset + 2)) << 16 |
           uint32_t(bytes.at(offset + 3)) << 24;
}

Datagram make_datagram(const Header &header, const Bytes &payload) {
    Datagram datagram;
    for (uint32_t field : {header.operation, header.compression, header.type, header.length, header.format,
                           header.last})
        for (int i = 0; i < 4; ++i) datagram.push_back(static_cast<uint8_t>(field >> (8 * i)));
    datagram.insert(datagram.end(), payload.begin(), payload.end());
    return datagram;
}

Header header_of(const Datagram &d) {
    return {u32_at(d, 0), u32_at(d, 4), u32_at(d, 8), u32_at(d, 12), u32_at(d, 16), u32_at(d, 20)};
}

Bytes payload_of(const Datagram &datagram) { return Bytes(datagram.begin() + 24, datagram.end()); }

std::vector<Datagram> clip_data_message(uint32_t format, const Bytes &body, uint32_t compression) {
    std::vector<Datagram> out;
    for (size_t offset = 0; offset < body.size(); offset += 3072) {
        const size_t chunk = std::min<size_t>(3072, body.size() - offset);
        const Header header{1, compression, 2, static_cast<uint32_t>(chunk), format,
                            offset + chunk == body.size() ? 1u : 0u};
        out.push_back(make_datagram(header, Bytes(body.begin() + offset, body.begin() + offset + chunk)));
    }
    return out;
}

Bytes random_bytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto &byte : bytes) byte = static_cast<uint8_t>(generator());
    return bytes;
}

Bytes text_bytes(size_t size) {
    static const std::string line = "Copy and paste between the desktops, line after line of plain text.\r\n";
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(line[i % line.size()]);
    return bytes;
}

Bytes zlib_compress(const Bytes &input) {
    uLongf size = compressBound(input.size());
    Bytes out(size);
    compress2(out.data(), &size, input.data(), input.size(), Z_DEFAULT_COMPRESSION);
    out.resize(size);
    return out;
}

const char *test_plugin_path() { return VORIX_CLIPBOARD_TEST_PLUGIN; }
const char *production_plugin_path() { return VORIX_CLIPBOARD_PLUGIN; }

void ClipboardChannel::SetUp() {
    host_ = std::make_unique<vchan_host::Host>(test_plugin_path(), host_settings());
    ASSERT_TRUE(host_->loaded()) << host_->load_error();
#define HALV_BIND(member, name) member = host_->plugin_function<decltype(member)>(#name); ASSERT_NE(nullptr, member)
    HALV_BIND(set_clipboard_, halv_clpbd_test_set_clipboard);
    HALV_BIND(read_format_, halv_clpbd_test_read_format);
    HALV_BIND(list_formats_, halv_clpbd_test_list_formats);
    HALV_BIND(change_count_, halv_clpbd_test_change_count);
    HALV_BIND(wait_for_change_, halv_clpbd_test_wait_for_change);
    HALV_BIND(wait_listener_idle_, halv_clpbd_test_wait_listener_idle);
    HALV_BIND(set_server_direction_, halv_clpbd_test_set_server_direction);
    HALV_BIND(ensure_capacity_, halv_clpbd_test_ensure_capacity);
    HALV_BIND(set_decompressed_limit_, halv_clpbd_test_set_decompressed_limit);
    HALV_BIND(self_change_counter_, halv_clpbd_test_self_change_counter);
    HALV_BIND(handshake_state_, halv_clpbd_test_handshake_state);
    HALV_BIND(direction_, halv_clpbd_test_direction);
#undef HALV_BIND
}

// A failed test shows what both halves logged, which is most of the story.
void ClipboardChannel::TearDown() {
    if (HasFailure() && host_) {
        for (Half half : {Half::client, Half::server})
            for (const auto &line : host_->log(half))
                std::printf("%s %u %d %s\n", half == Half::client ? "client" : "server", line.level, line.code,
                            line.text.c_str());
    }
    host_.reset();
}

bool ClipboardChannel::wait_state(Half half, uint32_t state) {
    return host_->wait_until([&] { return handshake_state_(half_index(half)) == state; });
}

bool ClipboardChannel::wait_open() { return wait_state(Half::client, 5) && wait_state(Half::server, 5); }

void ClipboardChannel::open_channel() {
    ASSERT_EQ(1, host_->init(Half::client));
    ASSERT_EQ(1, host_->init(Half::server));
    host_->connect();
    ASSERT_TRUE(wait_open());
    // The client offers its clipboard right after the handshake; with an
    // empty clipboard that ends in this line.
    ASSERT_TRUE(wait_for_log(Half::client, "Finished sending clipboard data"));
}

void ClipboardChannel::set_clipboard(Half half, const std::vector<std::pair<uint32_t, Bytes>> &formats) {
    std::vector<uint32_t> ids;
    std::vector<const void *> data;
    std::vector<uint32_t> sizes;
    for (const auto &format : formats) {
        ids.push_back(format.first);
        data.push_back(format.second.data());
        sizes.push_back(static_cast<uint32_t>(format.second.size()));
    }
    set_clipboard_(half_index(half), ids.data(), data.data(), sizes.data(), static_cast<uint32_t>(ids.size()));
}

std::optional<Bytes> ClipboardChannel::read_format(Half half, uint32_t format) {
    uint32_t size = 0;
    if (!read_format_(half_index(half), format, nullptr, 0, &size)) return std::nullopt;
    Bytes bytes(size);
    read_format_(half_index(half), format, bytes.data(), size, &size);
    return bytes;
}

uint32_t ClipboardChannel::format_count(Half half) { return list_formats_(half_index(half), nullptr, 0); }

uint64_t ClipboardChannel::change_count(Half half) { return change_count_(half_index(half)); }

bool ClipboardChannel::wait_for_changes(Half half, uint64_t since, uint64_t changes) {
    return wait_for_change_(half_index(half), since + changes - 1, 60000) >= since + changes;
}

std::vector<Datagram> ClipboardChannel::sent_after_handshake(Half half) {
    std::vector<Datagram> sent = host_->sent(half);
    if (!sent.empty()) sent.erase(sent.begin());
    return sent;
}

std::vector<std::string> ClipboardChannel::log_texts(Half half) {
    std::vector<std::string> texts;
    for (const auto &line : host_->log(half)) texts.push_back(line.text);
    return texts;
}

}  // namespace clipboard_test
