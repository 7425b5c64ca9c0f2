// What a reader of the test automation messages accepts, and what it reads
// for fields a sender left out.
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "Tools/testview_client/testviewcmd.pb.h"

namespace
{
using TestViewCmd::Request;
using TestViewCmd::Response;

// Hand-made wire bytes: field 1 (varint) = 7, field 2 (varint) = type.
std::string request_bytes(bool with_trans_id, bool with_type, int type_number)
{
    // Leaving a field out here means leaving out both its tag and its value, so the reader sees a
    // field that was not sent rather than one sent as zero.
    std::string bytes;
    // The tag byte is the field number shifted left by three plus the wire type: field 1 as a
    // varint is 1 * 8 + 0 = 0x08, and field 2 below is 2 * 8 + 0 = 0x10.
    if (with_trans_id)
        bytes += std::string("\x08\x07", 2);
    if (with_type)
    {
        bytes += '\x10';
        // A single byte holds a varint only from 0 to 127. From 128 up the top bit would announce
        // another byte and the row would test a truncated value instead.
        bytes += char(type_number);
    }
    return bytes;
}

struct ParseRow
{
    const char* name;
    std::string bytes;
    bool parses;
};

void PrintTo(const ParseRow& row, std::ostream* out)
{
    *out << row.name;
}

class RequestParseTest : public ::testing::TestWithParam<ParseRow>
{
};

// Parsing fails for malformed bytes and also for a missing required field. An enum number the
// schema lacks is set aside as an unknown field, so types 8 and 0 leave the type unset and fail
// just as no_type does.
TEST_P(RequestParseTest, OnlyCompleteRequestsOfKnownTypesParse)
{
    Request request;
    EXPECT_EQ(request.ParseFromString(GetParam().bytes), GetParam().parses);
}

// In truncated_varint the 0xff has its continuation bit set but nothing follows, and garbage is a
// tag that does not end.
INSTANTIATE_TEST_SUITE_P(
    Rows, RequestParseTest,
    ::testing::Values(ParseRow{"complete", request_bytes(true, true, 4), true},
                      ParseRow{"highest_type", request_bytes(true, true, 60), true},
                      ParseRow{"no_trans_id", request_bytes(false, true, 4), false},
                      ParseRow{"no_type", request_bytes(true, false, 0), false},
                      ParseRow{"unknown_type_number", request_bytes(true, true, 8), false},
                      ParseRow{"type_zero", request_bytes(true, true, 0), false},
                      ParseRow{"empty_body", std::string(), false},
                      ParseRow{"truncated_varint", std::string("\x08\xff", 2), false},
                      ParseRow{"garbage", std::string("\xff\xff\xff\xff", 4), false}),
    [](const auto& info) { return std::string(info.param.name); });

// The reset flag is optional in the schema: a harness that leaves it out
// still sends a valid desktop choice, read as no reset.
TEST(RequestDefaults, DesktopWithoutResetFlagIsNoReset)
{
    Request request;
    request.set_request_trans_id(1);
    request.set_type(Request::SET_DESKTOP);
    request.mutable_request_set_desktop_name()->set_desktop("Windows A");
    Request read;
    ASSERT_TRUE(read.ParseFromString(request.SerializeAsString()));
    // Both checks are needed: the first shows that the flag was not on the wire, the second that
    // reading it anyway gives false.
    EXPECT_FALSE(read.request_set_desktop_name().has_reset_desktop());
    EXPECT_FALSE(read.request_set_desktop_name().reset_desktop());
}

TEST(ResponseSchema, SessionStatisticsCarryFieldsOneTwoFourAndFive)
{
    Response::SessionStatisticsMsg stats;
    stats.set_elapsed_session_connection_established_ms(1);
    stats.set_elapsed_session_imaging_time_ms(2);
    stats.set_rtt_ms(3);
    stats.set_packet_loss(4.5f);
    const auto* descriptor = Response::SessionStatisticsMsg::descriptor();
    EXPECT_EQ(descriptor->FindFieldByNumber(3), nullptr);
    EXPECT_EQ(descriptor->FindFieldByName("rtt_ms")->number(), 4);
    EXPECT_EQ(descriptor->FindFieldByName("packet_loss")->number(), 5);
    // Field 4 as varint 3, then field 5 as a 32-bit float.
    const std::string bytes = stats.SerializeAsString();
    // 0x20 is 4 * 8 + 0, the tag of field 4 as a varint, and 0x03 is the value set above.
    EXPECT_NE(bytes.find(std::string("\x20\x03", 2)), std::string::npos);
    // 0x2d is 5 * 8 + 5, field 5 with a 32-bit value. The float 4.5 is stored as 00 00 90 40, so
    // its own bytes cannot produce the match.
    EXPECT_NE(bytes.find('\x2d'), std::string::npos);
}

TEST(ResponseSchema, ThereIsNoPageTwentySix)
{
    EXPECT_FALSE(Response::ResponseType_IsValid(26));
    EXPECT_TRUE(Response::ResponseType_IsValid(27));
    EXPECT_EQ(Response::ResponseType_Name(Response::CERTIFICATE_FAIL_MSG), "CERTIFICATE_FAIL_MSG");
}

TEST(ResponseSchema, AResponseNeedsItsNumberAndPage)
{
    Response response;
    response.set_page(Response::STATUS_MSG);
    // The page alone is not enough; the message counts as complete once the number is set too.
    EXPECT_FALSE(response.IsInitialized());
    response.set_response_trans_id(1);
    EXPECT_TRUE(response.IsInitialized());
}
}  // namespace
