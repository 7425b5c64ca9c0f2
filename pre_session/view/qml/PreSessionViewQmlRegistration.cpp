// Linked into the program so that the QML view gets its sign-in pages.
#include <memory>

#include "pre_session/view/qml/PreSessionView_Qml.h"
#include "session_base/view/ViewFactory.h"

namespace
{
const bool kRegistered = [] {
    ViewFactory::registerPreSessionViewQml([](View_Qml& view) {
        auto presession = std::make_shared<PreSessionView_Qml>(&view);
        std::weak_ptr<PreSessionView_Qml> weak = presession;
        PreSessionViewEntry entry;
        entry.view = presession;
        entry.setQuit = [weak] {
            if (auto alive = weak.lock())
                alive->setQuit();
        };
        return entry;
    });
    return true;
}();
}  // namespace
