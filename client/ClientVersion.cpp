/*
 * Holds the program's product and build texts, reports them in the log or on standard output, and
 * compares the session library's interface versions with the expected ones. The check walks a
 * table whose rows name a getter, a number and a log line. The getters arrive in a struct of
 * function pointers, so a caller can pass a set of its own.
 */
#include "client/ClientVersion.h"

#include "broker_client_utils/text_utils.h"
#include "in_session/controller/InSessionVersion.h"
#include "in_session/controller/VorixWrapper.h"
#include "session_base/log/ClientLog.h"
#include "session_base/log/InternalError.h"

#include "halv_event.h"

#include <cstdio>

// A namespace-scope constant is private to its file by default; the `extern` declarations in the
// header, seen first, make these two visible elsewhere.
const char* const kProductText = "'Linux Halvane Desktop Client '";
const char* const kProductVersion = "1.4.0";

namespace {

const char* const kReleaseTrainVersion = "2.1.99";
const char* const kBuilder = "halvane-linux-builder";
const char* const kSourceBranch = "main";
const char* const kBuildNumber = "40317";

struct ExpectedVersion
{
    int (*InterfaceVersionGetters::*getter)();
    int expected;
    // Used as a format with the reported and then the expected number, so each row's text needs
    // exactly two %d in that order.
    const char* line;
};

const ExpectedVersion kExpectedVersions[] = {
    {&InterfaceVersionGetters::connection, 2, "Using Connection API version %d (expect %d)"},
    {&InterfaceVersionGetters::keyboard, 1, "Using   Keyboard API version %d (expect %d)"},
    {&InterfaceVersionGetters::display, 1, "Using    Display API version %d (expect %d)"},
    {&InterfaceVersionGetters::cursor, 1, "Using     Cursor API version %d (expect %d)"},
    {&InterfaceVersionGetters::mouse, 1, "Using      Mouse API version %d (expect %d)"},
};

}  // namespace

extern "C" const char* Vorix_Session_Base_SDK_getVersion()
{
    return Vorix_Broker_Client_SDK_getVersion();
}

void log_banner()
{
    client_log(HALV_EVENT_CAT_CLIENT, kLogCritical, HALV_OK, "%s:%s.%s is starting up", kProductText, kProductVersion,
               Vorix_Session_Base_SDK_getVersion());
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Release train version %s", kReleaseTrainVersion);
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Built by %s", kBuilder);
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Source branch %s", kSourceBranch);
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Build number %s", kBuildNumber);
}

void print_version()
{
    std::printf("%s:%s.%s is starting up\n", kProductText, kProductVersion, Vorix_Session_Base_SDK_getVersion());
    std::printf("Built by %s\n", kBuilder);
    // Pushes the text out at once, so it does not depend on how the process ends.
    std::fflush(stdout);
}

InterfaceVersionGetters session_library_version_getters()
{
    // The order must follow the struct's members. All five have the same type, so the compiler
    // would accept two swapped entries and the check would then compare the wrong interfaces.
    return {VorixWrapper::connectionInterfaceVersion, VorixWrapper::keyboardInterfaceVersion,
            VorixWrapper::displayInterfaceVersion, VorixWrapper::cursorInterfaceVersion,
            VorixWrapper::mouseInterfaceVersion};
}

bool verify_api_versions(const InterfaceVersionGetters& getters)
{
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Using Halv Event Module %s", halv_event_version_info());
    for (const ExpectedVersion& check : kExpectedVersions) {
        const int reported = (getters.*check.getter)();
        client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, check.line, reported, check.expected);
        // The line is logged before the comparison, so the log shows the offending numbers. The
        // first mismatch ends the check, and the remaining versions are not logged.
        if (reported != check.expected) {
            internal_error("verify_api_versions", __LINE__, InternalErrorCause::OwnCode);
            return false;
        }
    }
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Using Broker Client SDK version %s", Vorix_Broker_Client_SDK_getVersion());
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Using  Session-Base SDK version %s", Vorix_Session_Base_SDK_getVersion());
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Using    In-Session SDK version %s", Vorix_In_Session_SDK_getVersion());
    return true;
}
