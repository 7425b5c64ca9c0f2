// Linked into the program so that the view factory offers the "test" kind.
#include "session_base/view/ViewFactory.h"
#include "session_base/view/impls/testView/View_Test.h"

namespace
{
const bool kRegistered = [] {
    ViewFactory::registerCreator("test", [](const ViewFactory::Arguments& arguments) -> View* {
        return new View_Test(arguments.port, arguments.argc, arguments.argv, arguments.locale);
    });
    return true;
}();
}  // namespace
