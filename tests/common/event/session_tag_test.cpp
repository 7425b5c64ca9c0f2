// Base64, session tags, the Mireth overlay and identifiers, as a peer reading
// the tags and a reader of the log see them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "event_test_support.h"
#include "halv_event.h"
#include "halv_session_tag.h"

using namespace halv_event_test;

namespace {

// A tag is a 4-character prefix followed by three Base64 blocks. 33 bytes become 44 characters and
// 9 bytes become 12, so the blocks start at 4, 4 + 44 = 48 and 48 + 44 = 92, and the text ends at
// 104. The sizes are multiples of three, so no block carries padding.
constexpr size_t kBlock1At = 4, kBlock2At = 48, kBlock3At = 92;

// Returns an empty text on failure, which is also the right encoding of empty input; a test that
// must tell the two apart passes `result`.
std::string encode(const std::string& bytes, size_t out_size = 64, int* result = nullptr) {
    std::vector<char> out(out_size + 1, '#');
    const int r = halv_util_convert_to_base64(bytes.data(), bytes.size(), out.data(), out_size);
    if (result != nullptr) *result = r;
    return r == 0 ? std::string(out.data()) : std::string();
}

struct Decoded {
    int result;
    std::string bytes;
};

// Decodes into an output of exactly `out_size` bytes, guarded on both sides.
Decoded decode(const std::string& text, size_t out_size) {
    std::vector<uint8_t> out(out_size + 2, 0xEE);
    const int r = halv_util_convert_from_base64(text.data(), text.size(), out.data() + 1, out_size);
    EXPECT_EQ(0xEE, out.front()) << text;
    EXPECT_EQ(0xEE, out.back()) << text << ": wrote past the output";
    // Hands back the whole output area, whatever number of bytes was decoded. Bytes the decoder
    // left alone still read 0xEE, so a caller with a larger output compares just the start.
    return {r, std::string(out.begin() + 1, out.end() - 1)};
}

// A version-1 tag made from chosen blocks, so flag bytes are known.
std::string tag_from_blocks(const uint8_t (&block_1)[33], const uint8_t (&block_2)[33], const uint8_t (&block_3)[9]) {
    char text[HALV_TAG_BUFFER_SIZE] = "SCS1";
    // The blocks must be written front to back. Each call ends its text with a terminator, here at
    // position 48, and the next block's first character replaces it; in another order a terminator
    // would cut the tag short.
    EXPECT_EQ(0, halv_util_convert_to_base64(block_1, 33, text + kBlock1At, sizeof text - kBlock1At));
    EXPECT_EQ(0, halv_util_convert_to_base64(block_2, 33, text + kBlock2At, sizeof text - kBlock2At));
    EXPECT_EQ(0, halv_util_convert_to_base64(block_3, 9, text + kBlock3At, sizeof text - kBlock3At));
    return text;
}

// Starts the library with its log in a temporary folder. The log is read afresh on each call of
// log_text, so a test takes it after the calls whose messages it looks for.
class LoggedTags : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, init_into(dir.path())); }
    std::string log_text() const { return read_file(halv_event_get_log_file_path()); }

    IsolatedHome home;
    TempDir dir;
};

TEST(Base64, PublishedVectorsEncodeAndDecode) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, text] : vectors) {
        EXPECT_EQ(text, encode(plain)) << plain;
        // The output has exactly the plain size, so a decoder that wrote three bytes for a padded
        // group such as "Zg==" would hit the guard byte behind it.
        const Decoded decoded = decode(text, plain.size());
        EXPECT_EQ(0, decoded.result) << text;
        EXPECT_EQ(plain, decoded.bytes) << text;
    }
}

TEST(Base64, EncodingNeedsRoomForTheTerminator) {
    int result = 0;
    // Three bytes give four characters, and the terminator needs a fifth place: 4 is refused and 5
    // is enough.
    encode("abc", 4, &result);
    EXPECT_EQ(HALV_ERR_NO_ROOM, result);
    EXPECT_EQ("YWJj", encode("abc", 5, &result));
    EXPECT_EQ(0, result);
}

TEST(Base64, DecodingRoomAndBadInput) {
    // Room is needed for the bytes a group really yields, three less one for each '='. "Zm9vZm9v"
    // yields six, so five are too few, while "Zm8=" fits into two. White space is not skipped but
    // refused. The byte 0xc3 is negative where char is signed, so a decoder must not use it
    // directly as a table index.
    struct Case {
        const char* text;
        size_t out_size;
        int expected;
        const char* bytes;  // the output's start, when it succeeds
    } cases[] = {
        {"Zg==", 1, 0, "f"},                     // "==" group into exactly one byte
        {"Zm8=", 2, 0, "fo"},                    // "=" group into exactly two bytes
        {"Zm9v", 2, HALV_ERR_NO_ROOM, nullptr},  // a full group needs three
        {"Zm9vZm9v", 5, HALV_ERR_NO_ROOM, nullptr},
        {"Zm8=", 1, HALV_ERR_NO_ROOM, nullptr},
        {"Zm9vY", 3, 0, "foo"},  // a partial last group is ignored
        {"Z=9v", 3, HALV_ERR_FAILURE, nullptr},
        {"=m9v", 3, HALV_ERR_FAILURE, nullptr},
        {"Zm=v", 3, HALV_ERR_FAILURE, nullptr},      // "=" then no "="
        {"Zg==Zm9v", 6, HALV_ERR_FAILURE, nullptr},  // padding before the end
        {"Zm9*", 3, HALV_ERR_FAILURE, nullptr},
        {"Zm 9", 3, HALV_ERR_FAILURE, nullptr},
        {"Zm9\xc3", 3, HALV_ERR_FAILURE, nullptr},
    };
    for (const Case& c : cases) {
        const Decoded decoded = decode(c.text, c.out_size);
        EXPECT_EQ(c.expected, decoded.result) << c.text;
        if (c.bytes != nullptr) {
            EXPECT_EQ(c.bytes, decoded.bytes.substr(0, strlen(c.bytes))) << c.text;
        }
    }
}

TEST(SessionTags, VersionOneTagHasItsShape) {
    char tag[HALV_TAG_BUFFER_SIZE];
    ASSERT_EQ(0, halv_util_generate_version_1_scrambling_tag(tag));
    ASSERT_EQ(size_t{HALV_TAG_V1_LENGTH}, strlen(tag));
    EXPECT_EQ(0, strncmp(tag, "SCS1", 4));
    uint8_t block_3[9];
    // The last 12 characters decode to 9 bytes, and the final one has to be zero in a version-1
    // tag.
    ASSERT_EQ(0, halv_util_convert_from_base64(tag + kBlock3At, 12, block_3, sizeof block_3));
    EXPECT_EQ(0, block_3[8]);
    EXPECT_EQ(HALV_ERR_NULL_POINTER, halv_util_generate_version_1_scrambling_tag(nullptr));
}

TEST(SessionTags, A103CharacterTextIsNoTag) {
    char tag[HALV_TAG_BUFFER_SIZE];
    ASSERT_EQ(0, halv_util_generate_version_1_scrambling_tag(tag));
    // Cuts off the last character, which leaves the prefix and the first two blocks intact. The
    // length alone must make the parser refuse it.
    tag[103] = '\0';
    uint8_t block_1[32], block_2[32];
    // The outputs start with other contents to show that a refused tag still clears them: both
    // blocks become zeros and the third text becomes empty.
    memset(block_1, 0xAB, sizeof block_1);
    memset(block_2, 0xAB, sizeof block_2);
    char block_3[HALV_TAG_BUFFER_SIZE] = "kept?";
    EXPECT_EQ(HALV_ERR_INVALID_PARAM, halv_util_parse_version_1_tag(tag, block_1, block_2, block_3));
    EXPECT_EQ(std::string(32, '\0'), std::string(reinterpret_cast<char*>(block_1), 32));
    EXPECT_EQ(std::string(32, '\0'), std::string(reinterpret_cast<char*>(block_2), 32));
    EXPECT_STREQ("", block_3);
    uint64_t id = 0;
    uint16_t flags = 0;
    EXPECT_EQ(HALV_ERR_INVALID_PARAM, halv_util_parse_mireth_session_tag(tag, &id, nullptr, &flags));
    // An unknown prefix is refused in the same way as a wrong length.
    EXPECT_EQ(HALV_ERR_INVALID_PARAM, halv_util_parse_mireth_session_tag("XYZ1", &id, nullptr, &flags));
}

TEST_F(LoggedTags, OverlayThenParseGivesValueAndFlagsBack) {
    struct Case {
        uint8_t fill;
        uint16_t flags;
    } cases[] = {{0x00, 0x0000}, {0xFF, 0x0001}, {0x5A, 0x000F}, {0xA5, 0x0009}};
    for (const Case& c : cases) {
        uint8_t value[HALV_TAG_VALUE_SIZE];
        // Makes each byte of the value differ from the others, so swapped or shifted bytes show in
        // the comparison: a fill of 0x5A gives 0x5A, 0x5B, 0x58 and so on.
        for (size_t i = 0; i < sizeof value; ++i) value[i] = static_cast<uint8_t>(c.fill ^ i);
        char tag[HALV_TAG_BUFFER_SIZE];
        ASSERT_EQ(0, halv_util_generate_version_1_scrambling_tag(tag));
        const std::string block_3_before(tag + kBlock3At, 12);
        uint64_t id_before = 0;
        // Reads the id before the overlay. The flags output is left null because asking for flags
        // also checks for the marker, which has not been put into this tag yet.
        ASSERT_EQ(0, halv_util_parse_mireth_session_tag(tag, &id_before, nullptr, nullptr));

        ASSERT_EQ(0, halv_util_overlay_mireth_session_tag(tag, value, c.flags));
        EXPECT_EQ(size_t{HALV_TAG_V1_LENGTH}, strlen(tag));
        // The overlay must leave the third block as it was, and likewise the session id compared
        // below.
        EXPECT_EQ(block_3_before, std::string(tag + kBlock3At));
        uint64_t id = 0;
        uint8_t read_back[HALV_TAG_VALUE_SIZE] = {};
        uint16_t flags = 0xFFFF;
        EXPECT_EQ(0, halv_util_parse_mireth_session_tag(tag, &id, read_back, &flags)) << c.flags;
        EXPECT_EQ(0, memcmp(value, read_back, sizeof value)) << c.flags;
        EXPECT_EQ(c.flags, flags);
        EXPECT_EQ(id_before, id);
    }
    const std::string log = log_text();
    // The log shows the flags with the marker still in them: the last case stored 0x0009, which is
    // logged as 0x4D89, while the flags output holds 0x0009 alone.
    EXPECT_NE(std::string::npos, log.find("COMMON :parse_mireth_session_tag: session tag flags = 0x4D89\n")) << log;
    // None of the four cases may cause a warning, so flags within the lowest four bits, up to
    // 0x000F, count as expected.
    EXPECT_EQ(std::string::npos, log.find("RC:-510")) << log;
}

TEST_F(LoggedTags, ValueHalvesLandInTheirBlocks) {
    uint8_t value[HALV_TAG_VALUE_SIZE];
    // The bytes run from 1 to 32, so the halves cannot be confused: 17 to 32 belong in the rear of
    // block 1 and 1 to 16 in the rear of block 2. Parsing gives out 32 of each block's 33 bytes;
    // the last one carries flag bits instead.
    for (size_t i = 0; i < sizeof value; ++i) value[i] = static_cast<uint8_t>(i + 1);
    char tag[HALV_TAG_BUFFER_SIZE];
    ASSERT_EQ(0, halv_util_generate_version_1_scrambling_tag(tag));
    ASSERT_EQ(0, halv_util_overlay_mireth_session_tag(tag, value, 0));
    uint8_t block_1[32], block_2[32];
    ASSERT_EQ(0, halv_util_parse_version_1_tag(tag, block_1, block_2, nullptr));
    EXPECT_EQ(0, memcmp(block_1 + 16, value + 16, 16));  // second half in block 1
    EXPECT_EQ(0, memcmp(block_2 + 16, value, 16));       // first half in block 2
}

TEST_F(LoggedTags, ReservedFlagBitsAreRefused) {
    char tag[HALV_TAG_BUFFER_SIZE];
    ASSERT_EQ(0, halv_util_generate_version_1_scrambling_tag(tag));
    const std::string before = tag;
    const uint8_t value[HALV_TAG_VALUE_SIZE] = {};
    // 0x0040 lies among the bits kept for the marker. The overlay has to refuse it before it
    // changes a character, so the tag is compared with a copy taken beforehand.
    EXPECT_EQ(HALV_ERR_INVALID_PARAM, halv_util_overlay_mireth_session_tag(tag, value, 0x0040));
    EXPECT_EQ(before, tag);
    EXPECT_NE(std::string::npos,
              log_text().find("LVL:1 RC:-501          COMMON :halv_util_overlay_mireth_session_tag: flags_value "
                              "includes portions of magic number: 0x0040\n"))
        << log_text();
}

TEST_F(LoggedTags, OverlayLeavesATextThatIsNoTagAlone) {
    char text[HALV_TAG_BUFFER_SIZE] = "not a tag at all";
    const uint8_t value[HALV_TAG_VALUE_SIZE] = {1, 2, 3};
    // A text that is no tag is not an error for the overlay, unlike for the parser. Value and
    // flags are not zero, so a stray write would show.
    EXPECT_EQ(0, halv_util_overlay_mireth_session_tag(text, value, 1));
    EXPECT_STREQ("not a tag at all", text);
}

TEST_F(LoggedTags, MissingMarkerIsReported) {
    uint8_t block_1[33] = {}, block_2[33] = {}, block_3[9] = {};
    // The last byte of block 1 is the low half of the flags and the last byte of block 2 the high
    // half. This tag therefore carries 0x0005, with zeros where the marker should be.
    block_1[32] = 0x05;  // caller flags without the marker
    const std::string tag = tag_from_blocks(block_1, block_2, block_3);
    uint16_t flags = 0xFFFF;
    EXPECT_EQ(HALV_ERR_FAILURE, halv_util_parse_mireth_session_tag(tag.c_str(), nullptr, nullptr, &flags));
    // Flags started as 0xFFFF, so the zero was written by the failing call itself.
    EXPECT_EQ(0, flags);
    // Without a flags output nothing is checked.
    EXPECT_EQ(0, halv_util_parse_mireth_session_tag(tag.c_str(), nullptr, nullptr, nullptr));
    const std::string log = log_text();
    EXPECT_NE(std::string::npos,
              log.find("LVL:2 RC:-510          COMMON :parse_mireth_session_tag: Failed to detect magic number! "
                       "Server is not Mireth compatible!\n"))
        << log;
}

TEST_F(LoggedTags, UnexpectedLowBitsAreReportedButAccepted) {
    char tag[HALV_TAG_BUFFER_SIZE];
    ASSERT_EQ(0, halv_util_generate_version_1_scrambling_tag(tag));
    const uint8_t value[HALV_TAG_VALUE_SIZE] = {};
    // 0x0011 has bit 0x0010 set, which is outside the reserved marker bits but above the four
    // expected ones. The overlay takes it, and the parser returns it with success and just logs a
    // warning.
    ASSERT_EQ(0, halv_util_overlay_mireth_session_tag(tag, value, 0x0011));
    uint16_t flags = 0;
    EXPECT_EQ(0, halv_util_parse_mireth_session_tag(tag, nullptr, nullptr, &flags));
    EXPECT_EQ(0x0011, flags);
    const std::string log = log_text();
    EXPECT_NE(std::string::npos,
              log.find("LVL:2 RC:-510          COMMON :parse_mireth_session_tag: Detected unexpected session tag "
                       "flags! This might not be an error!\n"))
        << log;
    EXPECT_EQ(std::string::npos, log.find("Failed to detect")) << log;
}

TEST(SessionTags, PseudoVersionTwoTagCarriesTheMarker) {
    char tag[HALV_TAG_BUFFER_SIZE];
    ASSERT_EQ(0, halv_util_generate_pseudo_version_2_tag(tag));
    ASSERT_EQ(size_t{HALV_TAG_PSEUDO_V2_LENGTH}, strlen(tag));
    EXPECT_EQ(0, strncmp(tag, "SCS2", 4));
    // The three blocks end at 104 as in version 1, and 22 filler characters follow up to the full
    // length.
    EXPECT_EQ(std::string(22, 'X'), std::string(tag + 104));
    uint8_t block_1[33], block_2[33];
    ASSERT_EQ(0, halv_util_convert_from_base64(tag + kBlock1At, 44, block_1, sizeof block_1));
    ASSERT_EQ(0, halv_util_convert_from_base64(tag + kBlock2At, 44, block_2, sizeof block_2));
    // Marker bytes are split like the flags, low byte at the end of block 1 and high byte at the
    // end of block 2. The parser takes the marker out again, so the flags read as 0 below.
    EXPECT_EQ(HALV_MIRETH_MARKER & 0xFF, block_1[32]);
    EXPECT_EQ(HALV_MIRETH_MARKER >> 8, block_2[32]);
    uint16_t flags = 0xFFFF;
    EXPECT_EQ(0, halv_util_parse_mireth_session_tag(tag, nullptr, nullptr, &flags));
    EXPECT_EQ(0, flags);
}

TEST(Identifiers, GuidNeedsRoomForThirtyTwoDigits) {
    char out[40];
    memset(out, '#', sizeof out);
    // Here 0 means failure and 1 success, unlike the calls that return HALV_OK. 32 digits need 33
    // places with the terminator, and a buffer that is too small must stay untouched.
    EXPECT_EQ(0, halv_util_generate_guid(out, 32));
    EXPECT_EQ(std::string(40, '#'), std::string(out, sizeof out));
    EXPECT_EQ(1, halv_util_generate_guid(out, 33));
    ASSERT_EQ(32u, strlen(out));
    EXPECT_EQ(std::string::npos, std::string(out).find_first_not_of("0123456789abcdef")) << out;
}

TEST(Identifiers, SessionIdBytesAreMostSignificantFirst) {
    uint8_t bytes[8] = {};
    session_id_to_bytes(0x0102030405060708ull, bytes);
    const uint8_t expected[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(0, memcmp(expected, bytes, 8));
    // Reading back has to use the same order whatever the machine's own byte order is. A null
    // pointer gives the id 0.
    EXPECT_EQ(0x0102030405060708ull, session_id_from_bytes(expected));
    EXPECT_EQ(0u, session_id_from_bytes(nullptr));
}

TEST(Identifiers, RandomBytesRefuseANullBuffer) {
    EXPECT_EQ(HALV_ERR_NULL_POINTER, halv_util_generate_random_numbers(nullptr, 4));
}

// A child's GUID and tag, as text.
std::string random_material_of_a_child() {
    int fds[2];
    // The message is returned as if it were the material, so the length check in the test fails
    // and prints it.
    if (pipe(fds) != 0) return "pipe failed";
    // A child starts with a copy of the parent's memory. Random state set up before the fork would
    // be the same in both children and give them equal identifiers.
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        char text[HALV_GUID_TEXT_SIZE + HALV_TAG_BUFFER_SIZE] = {};
        halv_util_generate_guid(text, HALV_GUID_TEXT_SIZE);
        // Replaces the terminator of the GUID, so both parts form one text: 32 digits, a space and
        // the tag from position 33.
        text[32] = ' ';
        halv_util_generate_version_1_scrambling_tag(text + 33);
        const ssize_t ignored = write(fds[1], text, strlen(text));
        (void)ignored;
        // Leaves without exit handlers or a flush of stdio buffers inherited from the test
        // program, which could otherwise print its output twice.
        _exit(0);
    }
    // The parent must close its own write end, or the read loop would never see the end of the
    // data and would block.
    close(fds[1]);
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    // Reaps the child after the pipe is drained, so no zombie process stays behind.
    waitpid(child, &status, 0);
    return text;
}

TEST(Identifiers, EveryProcessGetsItsOwnRandomMaterial) {
    const std::string first = random_material_of_a_child();
    const std::string second = random_material_of_a_child();
    ASSERT_EQ(32u + 1 + HALV_TAG_V1_LENGTH, first.size()) << first;
    ASSERT_EQ(first.size(), second.size()) << second;
    EXPECT_NE(first.substr(0, 32), second.substr(0, 32));
    EXPECT_NE(first.substr(33), second.substr(33));
}

}  // namespace
