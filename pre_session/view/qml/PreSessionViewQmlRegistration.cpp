// Linked into the program so that the QML view gets its sign-in pages.
#include "pre_session/view/qml/PreSessionView_Qml.h"
#include "session_base/view/ViewFactory.h"

namespace
{
const bool kRegistered = [] {
    ViewFactory::registerPreSessionViewQml(&PreSessionView_Qml::makeEntry);
    return true;
}();
}  // namespace
