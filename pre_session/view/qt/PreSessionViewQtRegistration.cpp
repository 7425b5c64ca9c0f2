// Linked into the program so that the widget view gets its sign-in dialogs.
#include "pre_session/view/qt/PreSessionView_Qt.h"
#include "session_base/view/ViewFactory.h"

namespace
{
const bool kRegistered = [] {
    ViewFactory::registerPreSessionViewQt([](View_Qt& view) {
        PreSessionViewEntry entry;
        entry.view = std::make_shared<PreSessionView_Qt>(&view);
        return entry;
    });
    return true;
}();
}  // namespace
