// Linked into the test view's module so that the view factory offers the
// "test" kind, with the test view's sign-in pages.
#include <memory>

#include <google/protobuf/stubs/common.h>

#include "pre_session/view/impls/testView/PreSessionView_Test.h"
#include "session_base/view/ViewFactory.h"
#include "session_base/view/impls/testView/View_Test.h"

namespace
{
PreSessionViewEntryTest make_presession_view(View_Test& view)
{
    auto pages = std::make_shared<PreSessionView_Test>(view);
    PreSessionView_Test* raw = pages.get();
    // The test view owns the entry, so the pages outlive every call of it.
    return PreSessionViewEntryTest{pages, raw, [raw](const std::string& message) {
                                       raw->get_error_interaction(message, ErrorInteraction::ERROR_TYPE_ERROR);
                                   }};
}

const bool kRegistered = [] {
    ViewFactory::registerCreator("test", [](const ViewFactory::Arguments& arguments) -> View* {
        return new View_Test(arguments.port, arguments.argc, arguments.argv, arguments.locale,
                             make_presession_view);
    });
    return true;
}();

// The harness's messages keep tables of their own to the end of the process;
// they go at its exit, after the view and the session library, which the
// program ends before it returns.
struct MessageTablesAtExit
{
    ~MessageTablesAtExit() { google::protobuf::ShutdownProtobufLibrary(); }
} message_tables_at_exit;
}  // namespace
