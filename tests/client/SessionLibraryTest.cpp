// The program loads the session library at start-up: a complete library
// fills every call it makes; a library without them is refused, naming the
// file and the calls, and nothing of it is used.
#include "client/SessionLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Paths of this build (generated).
const char* standin_session_library();
const char* event_log_library();

namespace {

TEST(SessionLibraryTest, ALibraryWithoutTheCallsIsNamedWithThemAndLeftUnused)
{
    SessionLibraryProblem problem;
    EXPECT_FALSE(open_session_library(event_log_library(), problem));
    std::string every_call;
#define HALV_LIST_CALL(name) every_call += std::string(every_call.empty() ? "" : ", ") + #name;
    HALV_SESSION_LIBRARY_CALLS(HALV_LIST_CALL)
#undef HALV_LIST_CALL
    EXPECT_EQ(problem.line(), std::string("the session library ") + event_log_library() +
                                  " lacks calls this client makes: " + every_call);
    EXPECT_EQ(session_library_calls(), nullptr);
}

// Whether the stand-in loads and answers through the table.
bool stand_in_answers_through_every_call()
{
    SessionLibraryProblem problem;
    const bool opened = open_session_library(standin_session_library(), problem);
    const SessionLibraryCalls* calls = session_library_calls();
    bool filled = calls != nullptr;
#define HALV_CHECK_CALL(name) filled = filled && calls->name != nullptr;
    HALV_SESSION_LIBRARY_CALLS(HALV_CHECK_CALL)
#undef HALV_CHECK_CALL
    return opened && problem.library.empty() && filled && calls->Vorix_Connection_GetVersion() == 2 &&
           calls->Vorix_Mouse_GetVersion() == 1;
}

// In a child: once loaded, the library stays loaded for the whole process.
TEST(SessionLibraryTest, TheStandInFillsEveryCallAndAnswersThroughThem)
{
    EXPECT_EXIT(std::exit(stand_in_answers_through_every_call() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
