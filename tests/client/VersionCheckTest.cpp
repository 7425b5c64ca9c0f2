/*
 * Checks verify_api_versions both when the interface versions agree and when one is forced to
 * differ. The fixture calls Vorix_Test_Reset before and after each case, so that a forced version
 * or handler stays within it. Without a handler a mismatch has to end the process with status 2,
 * so those rows run in a death-test child; with a handler registered the check returns false and
 * its message can be compared.
 */
#include "client/ClientVersion.h"

#include "vorix_client_test_control.h"

#include "ClientTestSupport.h"
#include "tests/fixtures/param_name.h"

#include <gtest/gtest.h>

namespace {

class VersionCheckTest : public ::testing::Test
{
protected:
    void SetUp() override { Vorix_Test_Reset(); }
    void TearDown() override { Vorix_Test_Reset(); }
};

TEST_F(VersionCheckTest, MatchingVersionsPass)
{
    EXPECT_TRUE(verify_api_versions());
}

struct MismatchCase
{
    eVORIX_TEST_INTERFACE iface;
    int version;
};

class VersionMismatchTest : public VersionCheckTest, public ::testing::WithParamInterface<MismatchCase>
{
};

TEST_P(VersionMismatchTest, EndsTheProcessWithStatusTwo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's home goes in here, removed by this process.
    const halv_test::TemporaryTmpdir scratch;
    // The exit with status 0 catches a check that merely returns: 0 is not the expected 2, so the
    // row fails.
    EXPECT_EXIT(
        {
            TemporaryHome home;
            halv_event_init_defaults_ext("vorix_client_version_test", nullptr, nullptr, 0, 0, 0, 0, 0, 10, 1);
            Vorix_Test_ForceVersion(GetParam().iface, GetParam().version);
            verify_api_versions();
            std::exit(0);
        },
        ::testing::ExitedWithCode(2), "");
}

void PrintTo(const MismatchCase& row, std::ostream* out)
{
    *out << "interface_" << halv_test::param_name(static_cast<int>(row.iface)) << "_version_"
         << halv_test::param_name(row.version);
}

INSTANTIATE_TEST_SUITE_P(Interfaces, VersionMismatchTest,
                         ::testing::Values(MismatchCase{VORIX_TEST_INTERFACE_CONNECTION, 1},
                                           MismatchCase{VORIX_TEST_INTERFACE_KEYBOARD, 2},
                                           MismatchCase{VORIX_TEST_INTERFACE_MOUSE, 0}));

// The context must point to a std::string that outlives the handler's use. The line number is
// dropped, so the expected text survives edits to the checked source.
void record_internal_error(const char* text, const char* function, int, void* context)
{
    *static_cast<std::string*>(context) = std::string(function) + ": " + text;
}

TEST_F(VersionCheckTest, MismatchIsReportedAsAnInternalErrorOfTheCheck)
{
    std::string reported;
    Vorix_Test_SetInternalErrorHandler(record_internal_error, &reported);
    Vorix_Test_ForceVersion(VORIX_TEST_INTERFACE_DISPLAY, 7);
    EXPECT_FALSE(verify_api_versions());
    EXPECT_EQ(reported, "verify_api_versions: Internal error detected: Contact service and send this log file");
}

}  // namespace
