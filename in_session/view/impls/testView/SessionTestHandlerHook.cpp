/*
 * Holds the one maker behind a mutex; registration replaces it, and each request for a handler
 * calls a copy.
 */
#include "in_session/view/impls/testView/SessionTestHandlerHook.h"

#include <mutex>

namespace
{
struct Hook
{
    std::mutex lock;
    SessionTestHandlerMaker maker;
};

Hook& hook()
{
    // Built on first use, so a registration during another file's static initialisation finds it
    // ready.
    static Hook instance;
    return instance;
}
}  // namespace

void registerSessionTestHandlerMaker(SessionTestHandlerMaker maker)
{
    std::lock_guard<std::mutex> guard(hook().lock);
    hook().maker = std::move(maker);
}

std::shared_ptr<SessionTestHandler> makeSessionTestHandler(InSessionTestTarget* target)
{
    // Copied so that the maker runs without the lock held.
    SessionTestHandlerMaker maker;
    {
        std::lock_guard<std::mutex> guard(hook().lock);
        maker = hook().maker;
    }
    return maker ? maker(target) : nullptr;
}
