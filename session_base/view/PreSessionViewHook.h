#pragma once

#include <functional>
#include <memory>

class PreSessionView;
class View_Qt;
class View_Qml;

// The sign-in views are built in a library above this one, so the widget and
// QML views receive a maker for theirs instead of naming its class.
struct PreSessionViewEntry
{
    std::shared_ptr<PreSessionView> view;
    // Makes every interaction the sign-in view has created store RESULT_QUIT
    // and finish; the QML view calls it when the user closes the main window.
    std::function<void()> setQuit;
};

using PreSessionViewMakerQt = std::function<PreSessionViewEntry(View_Qt&)>;
using PreSessionViewMakerQml = std::function<PreSessionViewEntry(View_Qml&)>;
