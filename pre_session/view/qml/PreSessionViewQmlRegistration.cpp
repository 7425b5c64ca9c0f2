// The QML view with its sign-in pages, registered as the view of every
// "ui-type" but "qt" and "test" when this is loaded or linked.
#include "pre_session/view/qml/PreSessionView_Qml.h"
#include "session_base/settings/SettingsManager.h"
#include "session_base/view/ViewFactory.h"
#include "session_base/view/impls/qml/View_Qml.h"

namespace
{
const bool kRegistered = [] {
    ViewFactory::registerCreator(ViewFactory::kQmlKind, [](const ViewFactory::Arguments& arguments) -> View* {
        return new View_Qml(QString::fromStdString(arguments.application_name), arguments.argc, arguments.argv,
                            arguments.locale, arguments.settings, &PreSessionView_Qml::makeEntry);
    });
    return true;
}();
}  // namespace
