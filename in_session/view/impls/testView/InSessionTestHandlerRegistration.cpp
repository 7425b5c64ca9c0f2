// Linked into the test view's module: the session windows made while the
// test view runs answer the harness through this handler.
#include "in_session/view/impls/testView/InSessionTestHandler.h"
#include "in_session/view/impls/testView/SessionTestHandlerHook.h"

namespace
{
const bool kRegistered = [] {
    registerSessionTestHandlerMaker([](InSessionTestTarget* target) -> std::shared_ptr<SessionTestHandler> {
        return std::make_shared<InSessionTestHandler>(target);
    });
    return true;
}();
}  // namespace
