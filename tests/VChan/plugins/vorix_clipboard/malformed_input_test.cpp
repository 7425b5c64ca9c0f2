// Datagrams a peer should never send: each is dropped with a log line, no
// broken body reaches the clipboard, and the next good message arrives.
#include <algorithm>

#include "clipboard_fixture.h"

namespace clipboard_test {
namespace {

// A clip data chunk for format 13 with a full 3072-byte payload. The last field is 0, so the
// message stays open and the receiver must hold these bytes until a later datagram ends it.
const Header kFirstChunk{1, 0, 2, 3072, 13, 0};

// Puts a good first chunk ahead of the row's datagrams, so the bad input strikes while 3072 bytes
// are already assembled. The drop must then take those bytes along too.
std::vector<Datagram> partial_then(std::vector<Datagram> rest) {
    rest.insert(rest.begin(), make_datagram(kFirstChunk, random_bytes(3072, 1)));
    return rest;
}

struct MalformedRow {
    const char *name;
    // A function rather than a list, so a row's datagrams are built only when its test runs; the
    // oversized message alone takes more than 20 MiB.
    std::function<std::vector<Datagram>()> datagrams;
    const char *line;                  // the receiver's log line about it
    std::vector<std::string> copied;   // "[RX] Copied" lines the bad input may cause
};

// GoogleTest finds this by name and prints the row's name in its messages, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const MalformedRow &row, std::ostream *out) { *out << row.name; }

// ClipboardChannel is already a test fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class MalformedInput : public ClipboardChannel, public ::testing::WithParamInterface<MalformedRow> {};

TEST_P(MalformedInput, DroppedLoggedAndTheNextMessageArrives) {
    const MalformedRow &row = GetParam();
    open_channel();
    // 1 MiB is far above the 5000 good bytes and the 20000 of the truncated stream, so only the 3
    // MiB zlib body meets this limit.
    m_set_decompressed_limit(1 << 20);
    for (Datagram &datagram : row.datagrams()) host().inject(Half::server, std::move(datagram));
    ASSERT_TRUE(wait_for_log(Half::server, row.line)) << row.line;

    // Read only after the row's line was logged, so a format the bad input may legitimately copy
    // is not taken for the good message. The good copy makes two changes: the clear, then format
    // 13.
    const uint64_t before = change_count(Half::server);
    const Bytes good = text_bytes(5000);
    set_clipboard(Half::client, {{13, good}});
    ASSERT_TRUE(wait_for_log(Half::server, "[RX] Copied 5000 bytes to clipboard buffer. Format 13"));
    ASSERT_TRUE(wait_for_changes(Half::server, before, 2));
    EXPECT_EQ(good, read_format(Half::server, 13));
    // The clear ahead of the good copy must also have removed the format 1 that
    // FormatChangeMidMessage leaves behind.
    EXPECT_EQ(1u, format_count(Half::server));

    // The whole list is compared, in order, so a broken body that reached the clipboard shows as
    // an extra line even though the good copy has since replaced it.
    std::vector<std::string> copied;
    for (const auto &text : log_texts(Half::server))
        if (text.rfind("[RX] Copied", 0) == 0) copied.push_back(text);
    std::vector<std::string> expected = row.copied;
    expected.push_back("[RX] Copied 5000 bytes to clipboard buffer. Format 13");
    EXPECT_EQ(expected, copied);
}

// 6826 chunks make 20969472 bytes, still under 20 MiB (20971520); the 6827th brings 20972544,
// which is 1024 over. The closing 100 bytes must then be counted as the rest of a dropped message,
// not copied as a short one.
std::vector<Datagram> oversized_message() {
    std::vector<Datagram> datagrams;
    const Bytes chunk = random_bytes(3072, 2);
    for (int i = 0; i < 6827; ++i) datagrams.push_back(make_datagram(kFirstChunk, chunk));
    datagrams.push_back(make_datagram({1, 0, 2, 100, 13, 1}, Bytes(100, 1)));
    return datagrams;
}

std::vector<Datagram> compressed_message(const Bytes &body) {
    return clip_data_message(13, body, 1);
}

// Half of a valid stream: it starts well and ends before zlib's end of stream, so inflating must
// fail rather than hand over a partial body.
Bytes truncated_zlib() {
    Bytes compressed = zlib_compress(text_bytes(20000));
    compressed.resize(compressed.size() / 2);
    return compressed;
}

// The full size of an attribute payload: three 32-bit fields, then 128 UTF-16 units of name, 12 +
// 256 = 268.
const Bytes kAttribute(268, 0);

// The byte counts in the expected lines include the 24-byte header: 50 delivered bytes make 74,
// and 3072 make 3096. A 10-byte datagram cannot even hold a header. Rows that end with a closing
// chunk check that the tail of a dropped message is swallowed up to its end flag and never taken
// for a message of its own.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedInput,
    ::testing::Values(
        MalformedRow{"ShortDatagram",
                     [] { return partial_then({Datagram(10, 0), make_datagram({1, 0, 2, 928, 13, 1}, Bytes(928, 3))}); },
                     "[RX] Dropped 928 bytes more of a dropped message, format 13",
                     {}},
        MalformedRow{"CutFirstDatagram",
                     [] { return std::vector<Datagram>{Datagram(10, 0),
                                                       make_datagram({1, 0, 2, 928, 13, 1}, Bytes(928, 3))}; },
                     "[RX] Dropped 928 bytes more of a dropped message, format 13",
                     {}},
        MalformedRow{"LengthAboveDelivered",
                     [] { return std::vector<Datagram>{make_datagram({1, 0, 2, 100, 13, 1}, Bytes(50, 4))}; },
                     "[RX] Dropped a datagram with payload length 100 in 74 bytes, and 0 bytes of its message",
                     {}},
        MalformedRow{"Length3073",
                     [] { return partial_then({make_datagram({1, 0, 2, 3073, 13, 0}, Bytes(3072, 5)),
                                               make_datagram({1, 0, 2, 8, 13, 1}, Bytes(8, 5))}); },
                     "[RX] Dropped a datagram with payload length 3073 in 3096 bytes, and 3072 bytes of its message",
                     {}},
        // A datagram really carrying 3073 bytes: the receiver asks the host for
        // at most a header and 3072 bytes, and drops what it gets.
        MalformedRow{"Carrying3073",
                     [] { return partial_then({make_datagram({1, 0, 2, 3073, 13, 0}, Bytes(3073, 5)),
                                               make_datagram({1, 0, 2, 8, 13, 1}, Bytes(8, 5))}); },
                     "[RX] Dropped a datagram with payload length 3073 in 3096 bytes, and 3072 bytes of its message",
                     {}},
        MalformedRow{"OversizedMessage", oversized_message,
                     "[RX] Dropped 100 bytes more of a dropped message, format 13", {}},
        MalformedRow{"TruncatedZlib", [] { return compressed_message(truncated_zlib()); },
                     "[RX] Error decompressing clipoard format, compression=1", {}},
        MalformedRow{"ZlibBomb", [] { return compressed_message(zlib_compress(Bytes(3u << 20, 0))); },
                     "[RX] Error decompressing clipoard format, compression=1", {}},
        MalformedRow{"FormatChangeMidMessage",
                     [] { return partial_then({make_datagram({1, 0, 2, 6, 1, 1}, Bytes{'o', 't', 'h', 'e', 'r', 0}),
                                               make_datagram({1, 0, 2, 928, 13, 1}, Bytes(928, 6))}); },
                     "[RX] Dropped 928 bytes more of a dropped message, format 13",
                     {"[RX] Copied 6 bytes to clipboard buffer. Format 1"}},
        MalformedRow{"AttributeBetweenChunks",
                     [] { return partial_then({make_datagram({1, 0, 3, 268, 13, 1}, kAttribute),
                                               make_datagram({1, 0, 2, 928, 13, 1}, Bytes(928, 7))}); },
                     "[RX] Dropped 928 bytes more of a dropped message, format 13", {}},
        MalformedRow{"UnknownCompression",
                     [] { return std::vector<Datagram>{make_datagram({1, 9, 2, 4, 13, 1}, Bytes(4, 8))}; },
                     "[RX] Unknown compression format: 9", {}}),
    [](const ::testing::TestParamInfo<MalformedRow> &info) { return std::string(info.param.name); });

using BufferGrowth = ClipboardChannel;

TEST_F(BufferGrowth, RoundsUpToTheNext256AndKeepsABlockLargeEnough) {
    struct Row {
        uint32_t size;
        uint32_t capacity;
    };
    // The capacity is (size / 256 + 1) * 256, so an exact multiple still moves up: 255 gives 256,
    // 256 gives 512, and 1000 gives 4 * 256 = 1024.
    for (const Row row : {Row{255, 256}, Row{256, 512}, Row{1000, 1024}}) {
        ASSERT_EQ(1, host().init(Half::client));
        uint32_t capacity = 0;
        const void *block = nullptr;
        EXPECT_EQ(1, m_ensure_capacity(HALV_CLPBD_TEST_CLIENT, row.size, &capacity, &block));
        EXPECT_EQ(row.capacity, capacity) << row.size;
        const void *kept = nullptr;
        // A request equal to the capacity must not grow the block, although a fresh request of 256
        // would get 512.
        for (uint32_t smaller : {row.capacity, row.size, 1u}) {
            EXPECT_EQ(1, m_ensure_capacity(HALV_CLPBD_TEST_CLIENT, smaller, &capacity, &kept));
            EXPECT_EQ(block, kept);
            EXPECT_EQ(row.capacity, capacity);
        }
        // Rounded up, this size is exactly 2^32, which wraps to 0 in 32 bits. The call must refuse
        // it and leave the block and its capacity as they were.
        EXPECT_EQ(0, m_ensure_capacity(HALV_CLPBD_TEST_CLIENT, 0xFFFFFF01u, &capacity, &kept));
        EXPECT_EQ(block, kept);
        EXPECT_EQ(row.capacity, capacity);
        // Ends the half so that the next row starts from a new init instead of this row's block.
        ASSERT_EQ(1, host().exit(Half::client));
    }
}

}  // namespace
}  // namespace clipboard_test
