// Clipboard updates from one memory clipboard to the other: the datagrams on
// the wire, their reassembly, and that a half never sends back what it got.
#include <malloc.h>
#include <zlib.h>

#include <random>

#include "clipboard_fixture.h"

namespace clipboard_test {
namespace {

const Header kClear{0, 0, 0, 0, 0, 1};

struct ChunkRow {
    uint32_t size;
    bool compressible;
};

void PrintTo(const ChunkRow &row, std::ostream *out) {
    *out << row.size << (row.compressible ? " compressible" : " incompressible");
}

class Chunking : public ClipboardChannel, public ::testing::WithParamInterface<ChunkRow> {};

// The body as the sender puts it on the wire: zlib only when that is smaller.
std::pair<Bytes, uint32_t> wire_body(const Bytes &data) {
    const Bytes compressed = zlib_compress(data);
    if (compressed.size() < data.size()) return {compressed, 1};
    return {data, 0};
}

TEST_P(Chunking, EveryHeaderFieldAndTheBodyArrives) {
    const ChunkRow &row = GetParam();
    open_channel();
    const Bytes data = row.compressible ? text_bytes(row.size) : random_bytes(row.size, row.size);
    const uint64_t before = change_count(Half::server);
    set_clipboard(Half::client, {{13, data}});
    ASSERT_TRUE(wait_for_changes(Half::server, before, row.size == 0 ? 1 : 2));
    ASSERT_TRUE(wait_for_log(Half::client, "Successfully sent clipboard format [13]"));

    const auto [body, compression] = wire_body(data);
    if (row.compressible && row.size >= 3072) {
        EXPECT_EQ(1u, compression);
    }
    const auto sent = sent_after_handshake(Half::client);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(kClear, header_of(sent[0]));
    EXPECT_EQ(24u, sent[0].size());
    const auto expected = clip_data_message(13, body, compression);
    ASSERT_EQ(expected.size(), sent.size() - 1);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(header_of(expected[i]), header_of(sent[i + 1])) << "datagram " << i;
        EXPECT_EQ(expected[i], sent[i + 1]) << "datagram " << i;
    }
    if (row.size == 0) {
        EXPECT_EQ(0u, format_count(Half::server));
    } else {
        EXPECT_EQ(data, read_format(Half::server, 13));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Chunking,
                         ::testing::Values(ChunkRow{0, false}, ChunkRow{1, false}, ChunkRow{3072, false},
                                           ChunkRow{3073, false}, ChunkRow{6144, false}, ChunkRow{1, true},
                                           ChunkRow{3072, true}, ChunkRow{3073, true}, ChunkRow{6144, true},
                                           ChunkRow{100000, true}),
                         [](const ::testing::TestParamInfo<ChunkRow> &info) {
                             return std::to_string(info.param.size) +
                                    (info.param.compressible ? "Compressible" : "Incompressible");
                         });

using LargeBodies = ClipboardChannel;

TEST_F(LargeBodies, LargestBodyGoesOutAndOneByteMoreIsRefused) {
    open_channel();
    const Bytes largest = random_bytes(0x1400000, 7);
    const uint64_t before = change_count(Half::server);
    set_clipboard(Half::client, {{13, largest}});
    ASSERT_TRUE(wait_for_changes(Half::server, before, 2));
    EXPECT_EQ(largest, read_format(Half::server, 13));
    const auto sent = sent_after_handshake(Half::client);
    ASSERT_EQ(1u + 6827u, sent.size());
    EXPECT_EQ((Header{1, 0, 2, 2048, 13, 1}), header_of(sent.back()));

    Bytes too_large = random_bytes(0x1400001, 8);
    set_clipboard(Half::client, {{13, too_large}});
    EXPECT_TRUE(wait_for_log(Half::client,
                             "[TX] Clipboard size is larger than maximum allowed. Not Sending. 20971521 > 20971520"));
    EXPECT_TRUE(wait_for_log(Half::client, "Failed to send clipboard format [13]"));
    EXPECT_EQ(1u + 6827u + 1u, host().sent_count(Half::client) - 1);
}

struct InflateRow {
    const char *name;
    size_t size;  // of the body; the limit is 1 MiB
    bool random;  // hardly shrinks, else one repeated byte (a thousandfold)
    bool arrives;
};

void PrintTo(const InflateRow &row, std::ostream *out) { *out << row.name; }

class InflateAroundTheLimit : public ClipboardChannel, public ::testing::WithParamInterface<InflateRow> {};

// A zlib body from the peer is inflated whole and exactly, whether it fits
// the receiver's first guess or outgrows it, up to the limit and not a byte
// past it; what is refused leaves the clipboard as it was.
TEST_P(InflateAroundTheLimit, ArrivesWholeOrIsRefused) {
    const InflateRow &row = GetParam();
    open_channel();
    m_set_decompressed_limit(1u << 20);
    const Bytes body = row.random ? random_bytes(row.size, 11) : Bytes(row.size, 'z');
    const uint64_t before = change_count(Half::server);
    for (Datagram &datagram : clip_data_message(13, zlib_compress(body), 1))
        host().inject(Half::server, std::move(datagram));
    if (row.arrives) {
        ASSERT_TRUE(wait_for_changes(Half::server, before, 1));
        EXPECT_EQ(body, read_format(Half::server, 13));
    } else {
        ASSERT_TRUE(wait_for_log(Half::server, "[RX] Error decompressing clipoard format, compression=1"));
        EXPECT_EQ(before, change_count(Half::server));
        EXPECT_EQ(0u, format_count(Half::server));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, InflateAroundTheLimit,
    ::testing::Values(InflateRow{"FitsTheFirstBlock", 300000, true, true},
                      InflateRow{"OutgrowsTheFirstBlock", 700000, false, true},
                      InflateRow{"RandomAtTheLimit", 1u << 20, true, true},
                      InflateRow{"RepeatedAtTheLimit", 1u << 20, false, true},
                      InflateRow{"OneByteOverTheLimit", (1u << 20) + 1, false, false},
                      InflateRow{"RandomOneByteOverTheLimit", (1u << 20) + 1, true, false}),
    [](const ::testing::TestParamInfo<InflateRow> &info) { return std::string(info.param.name); });

// A plain body is held to the same limit as an inflated one, however it
// reaches the format buffer (copied, or in its own large message block).
TEST_F(ClipboardChannel, APlainBodyPastTheLimitIsRefusedAndOneAtItArrives) {
    open_channel();
    m_set_decompressed_limit(1u << 20);
    for (const size_t size : {size_t(1u << 20) + 1, size_t(2u << 20), size_t(1u << 20)}) {
        SCOPED_TRACE(size);
        const Bytes body = random_bytes(size, 9);
        const uint64_t before = change_count(Half::server);
        const size_t refusals = count_log(Half::server, "Failed to add format [13]");
        for (Datagram &datagram : clip_data_message(13, body, 0))
            host().inject(Half::server, std::move(datagram));
        if (size <= (1u << 20)) {
            ASSERT_TRUE(wait_for_changes(Half::server, before, 1));
            EXPECT_EQ(body, read_format(Half::server, 13));
        } else {
            ASSERT_TRUE(wait_for_log(Half::server, "Failed to add format [13]", refusals + 1));
            EXPECT_EQ(before, change_count(Half::server));
        }
    }
}

struct KeptBlockRow {
    const char *name;
    size_t size;  // under the largest block a half keeps between formats
    uint32_t compression;
};

void PrintTo(const KeptBlockRow &row, std::ostream *out) { *out << row.name; }

// What the allocator really gave for a block.
size_t block_size(const void *block) {
#ifdef _WIN32
    return _msize(const_cast<void *>(block));
#else
    return malloc_usable_size(const_cast<void *>(block));
#endif
}

class KeptBlock : public ClipboardChannel, public ::testing::WithParamInterface<KeptBlockRow> {};

// The format buffer a half keeps for the next format is the block its last
// body came in, whatever that block was made for: a zlib body's inflate block
// grown toward the limit, or the large assembly block of a message. What it
// keeps is no larger than the body.
TEST_P(KeptBlock, TheBufferKeptAfterABodyIsTheBodysSize) {
    const KeptBlockRow &row = GetParam();
    open_channel();
    const Bytes body = row.compression != 0 ? Bytes(row.size, 'z') : random_bytes(row.size, 5);
    const uint64_t before = change_count(Half::server);
    for (Datagram &datagram : clip_data_message(13, row.compression != 0 ? zlib_compress(body) : body, row.compression))
        host().inject(Half::server, std::move(datagram));
    ASSERT_TRUE(wait_for_changes(Half::server, before, 1));
    ASSERT_EQ(body, read_format(Half::server, 13));
    uint32_t capacity = 0;
    const void *block = nullptr;
    ASSERT_EQ(1, m_ensure_capacity(HALV_CLPBD_TEST_SERVER, 0, &capacity, &block));
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(row.size, capacity);
    EXPECT_LE(block_size(block), row.size + 4096);
}

INSTANTIATE_TEST_SUITE_P(Table, KeptBlock,
                         ::testing::Values(KeptBlockRow{"ZlibBodyThatOutgrewItsFirstBlock", 900 * 1024, 1},
                                           KeptBlockRow{"PlainBodyInALargeAssemblyBlock", 1000 * 1024, 0}),
                         [](const ::testing::TestParamInfo<KeptBlockRow> &info) { return std::string(info.param.name); });

struct ReuseRow {
    const char *name;
    bool text;  // else random bytes, which go plain
};

void PrintTo(const ReuseRow &row, std::ostream *out) { *out << row.name; }

class BlockReuse : public ClipboardChannel, public ::testing::WithParamInterface<ReuseRow> {};

// Text with two letters swapped everywhere: other bytes, the same zlib size.
Bytes swapped_letters(Bytes text) {
    for (uint8_t &byte : text)
        byte = byte == 'a' ? 'e' : byte == 'e' ? 'a' : byte;
    return text;
}

// A second transfer like the first (other bytes of the same size) runs in
// the blocks the first left behind on both halves: no large block is taken
// fresh, and the second body arrives whole in memory that held the first.
TEST_P(BlockReuse, ALikeTransferTakesNoFreshLargeBlock) {
    const ReuseRow &row = GetParam();
    open_channel();
    const size_t size = 4u << 20;
    const Bytes first = row.text ? text_bytes(size) : random_bytes(size, 21);
    const Bytes second = row.text ? swapped_letters(first) : random_bytes(size, 22);
    ASSERT_NE(first, second);

    uint64_t before = change_count(Half::server);
    set_clipboard(Half::client, {{13, first}});
    ASSERT_TRUE(wait_for_changes(Half::server, before, 2));
    ASSERT_EQ(first, read_format(Half::server, 13));
    const uint64_t sender_fresh = m_fresh_large_blocks(HALV_CLPBD_TEST_CLIENT);
    const uint64_t receiver_fresh = m_fresh_large_blocks(HALV_CLPBD_TEST_SERVER);
    EXPECT_GT(sender_fresh + receiver_fresh, 0u);

    before = change_count(Half::server);
    set_clipboard(Half::client, {{13, second}});
    ASSERT_TRUE(wait_for_changes(Half::server, before, 2));
    EXPECT_EQ(second, read_format(Half::server, 13));
    EXPECT_EQ(sender_fresh, m_fresh_large_blocks(HALV_CLPBD_TEST_CLIENT));
    EXPECT_EQ(receiver_fresh, m_fresh_large_blocks(HALV_CLPBD_TEST_SERVER));
}

INSTANTIATE_TEST_SUITE_P(Table, BlockReuse,
                         ::testing::Values(ReuseRow{"TextInZlib", true}, ReuseRow{"RandomBytesPlain", false}),
                         [](const ::testing::TestParamInfo<ReuseRow> &info) { return std::string(info.param.name); });

// Words in random order: text that zlib shrinks about ninefold, so that the
// zlib body itself is a large block (a repeated line shrinks a thousandfold).
Bytes word_text(size_t size, uint32_t seed) {
    static const char *const words[] = {"clipboard ", "channel ", "desktop ", "remote ", "paste ",
                                        "copy ",      "session ", "format ",  "text ",   "line\r\n"};
    std::mt19937 generator(seed);
    Bytes bytes;
    bytes.reserve(size);
    while (bytes.size() < size)
        for (const char *c = words[generator() % 10]; *c != '\0' && bytes.size() < size; ++c)
            bytes.push_back(static_cast<uint8_t>(*c));
    return bytes;
}

struct RunRow {
    const char *name;
    size_t mib;
};

void PrintTo(const RunRow &row, std::ostream *out) { *out << row.mib << " MiB"; }

class LikeTransfers : public ClipboardChannel, public ::testing::WithParamInterface<RunRow> {};

// The small blocks a half keeps (kKeptBytes, 48 MiB, in kKeptBlockCount).
constexpr uint64_t kKeptSmallBytes = uint64_t(48) << 20;

// A run of like transfers whose zlib body is itself a large block: the
// receiving half assembles the body in one kept block and inflates into
// another, which its clipboard takes over; the block the clipboard lets go
// of is the next body's. Once the run has filled its kept blocks, a
// transfer takes none fresh and grows none, whatever the size (a kept block
// cut to the body's size and grown again for the inflate, or a body past
// the small blocks' bound, would take its pages fresh every time; the
// clipboards' copies count too). Between transfers the receiving half keeps
// only small blocks, the sending half one body block besides.
TEST_P(LikeTransfers, SettleInKeptBlocksAtEverySize) {
    open_channel();
    const size_t size = GetParam().mib << 20;
    ASSERT_GT(zlib_compress(word_text(size, 1)).size(), size_t(1) << 20);
    uint64_t settled_sender = 0, settled_receiver = 0;
    for (uint32_t run = 1; run <= 6; ++run) {
        const Bytes text = word_text(size, run);
        const uint64_t before = change_count(Half::server);
        set_clipboard(Half::client, {{13, text}});
        ASSERT_TRUE(wait_for_changes(Half::server, before, 2));
        ASSERT_EQ(text, read_format(Half::server, 13)) << "run " << run;
        if (run == 4) {
            settled_sender = m_fresh_large_blocks(HALV_CLPBD_TEST_CLIENT);
            settled_receiver = m_fresh_large_blocks(HALV_CLPBD_TEST_SERVER);
        }
    }
    EXPECT_EQ(settled_sender, m_fresh_large_blocks(HALV_CLPBD_TEST_CLIENT));
    EXPECT_EQ(settled_receiver, m_fresh_large_blocks(HALV_CLPBD_TEST_SERVER));
    // The sender is done once its log says so; the receiver once the format is on its clipboard.
    ASSERT_TRUE(wait_for_log(Half::client, "Finished sending clipboard data", 7));
    EXPECT_LE(m_kept_bytes(HALV_CLPBD_TEST_SERVER), kKeptSmallBytes);
    EXPECT_LE(m_kept_bytes(HALV_CLPBD_TEST_CLIENT), kKeptSmallBytes + size + (64u << 10));
}

INSTANTIATE_TEST_SUITE_P(Table, LikeTransfers,
                         ::testing::Values(RunRow{"WithinTheSmallBlocks", 12}, RunRow{"PastTheSmallBlocks", 64}),
                         [](const ::testing::TestParamInfo<RunRow> &info) { return std::string(info.param.name); });

struct SpreadRow {
    bool spread;
};

void PrintTo(const SpreadRow &row, std::ostream *out) { *out << (row.spread ? "spread" : "at once"); }

class Reassembly : public ClipboardChannel, public ::testing::WithParamInterface<SpreadRow> {};

TEST_P(Reassembly, TwoDatagramsMakeOneMessage) {
    open_channel();
    host().spread_deliveries(Half::server, GetParam().spread);
    const Bytes data = random_bytes(4000, 4000);
    const uint64_t before = change_count(Half::server);
    set_clipboard(Half::client, {{1, data}});
    ASSERT_TRUE(wait_for_changes(Half::server, before, 2));
    const auto sent = sent_after_handshake(Half::client);
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ(3072u, header_of(sent[1]).length);
    EXPECT_EQ(928u, header_of(sent[2]).length);
    EXPECT_EQ(1u, count_log(Half::server, "[RX] got packet 4000 bytes state [5]"));
    EXPECT_EQ(1u, count_log(Half::server, "[RX] Copied 4000 bytes to clipboard buffer. Format 1"));
    EXPECT_EQ(data, read_format(Half::server, 1));
}

INSTANTIATE_TEST_SUITE_P(Table, Reassembly, ::testing::Values(SpreadRow{false}, SpreadRow{true}),
                         [](const ::testing::TestParamInfo<SpreadRow> &info) {
                             return info.param.spread ? "OneDatagramPerRxEvent" : "AllAtOnce";
                         });

using SelfChange = ClipboardChannel;

// What a half puts on its clipboard from the peer is not sent back; the next
// change a user makes is.
TEST_F(SelfChange, ReceivedClearAndFormatAreNotSentBack) {
    open_channel();
    const uint64_t before = change_count(Half::server);
    set_clipboard(Half::client, {{13, text_bytes(64)}, {1, text_bytes(10)}});
    ASSERT_TRUE(wait_for_changes(Half::server, before, 3));
    wait_until_listener_idle(m_wait_listener_idle, Half::server);
    const uint64_t client_before = change_count(Half::client);
    set_clipboard(Half::server, {{13, Bytes{'u', 0, 's', 0}}});
    ASSERT_TRUE(wait_for_changes(Half::client, client_before, 2));
    const auto sent = sent_after_handshake(Half::server);
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(kClear, header_of(sent[0]));
    EXPECT_EQ((Header{1, 0, 2, 4, 13, 1}), header_of(sent[1]));
    EXPECT_EQ(0, m_self_change_counter(HALV_CLPBD_TEST_SERVER));
}

using FailedSend = ClipboardChannel;

// A format whose sending failed half-way leaves chunks at the peer; they
// must not be joined with the next format.
TEST_F(FailedSend, LeftoversNeverJoinTheNextFormat) {
    open_channel();
    host().fail_send(Half::client, 3);  // Clear, first chunk, then the second chunk fails
    const Bytes first = random_bytes(5000, 5);
    const Bytes second = Bytes{'n', 'e', 'x', 't'};
    const uint64_t before = change_count(Half::server);
    set_clipboard(Half::client, {{13, first}, {1, second}});
    ASSERT_TRUE(wait_for_changes(Half::server, before, 2));
    EXPECT_TRUE(wait_for_log(Half::client, "[TX] Failed to send datagram: VorixResult=-1001"));
    EXPECT_EQ(second, read_format(Half::server, 1));
    EXPECT_FALSE(read_format(Half::server, 13).has_value());
    EXPECT_EQ(1u, count_log(Half::server, "[RX] Discarded a partial message of 3072 bytes: operation 1 type 2 "
                                          "format 13 was followed by operation 1 type 2 format 1"));
}

}  // namespace
}  // namespace clipboard_test
