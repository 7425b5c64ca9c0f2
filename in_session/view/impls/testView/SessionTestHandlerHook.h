#pragma once

#include "Tools/testview_client/InSessionListener.h"

#include <functional>
#include <memory>

class InSessionTestTarget;

// What answers a harness's requests on the session windows. It comes with
// the test view, which the program loads as a module only when that view is
// chosen; the session windows of the other views make none, and map nothing
// of the harness's messages.
class SessionTestHandler : public InSessionListener
{
public:
    // On the GUI thread, before the target goes: later requests are answered
    // as if no handler were registered.
    virtual void detach() = 0;
};

using SessionTestHandlerMaker = std::function<std::shared_ptr<SessionTestHandler>(InSessionTestTarget*)>;

// The test view sets its maker when it is loaded; an empty maker removes it.
void registerSessionTestHandlerMaker(SessionTestHandlerMaker maker);

// A handler for the session windows of target; null while no maker is set.
std::shared_ptr<SessionTestHandler> makeSessionTestHandler(InSessionTestTarget* target);
