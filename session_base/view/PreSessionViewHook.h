#pragma once

#include <functional>
#include <memory>
#include <string>

class PreSessionListener;
class PreSessionView;
class View_Qt;
class View_Qml;
class View_Test;

// The sign-in views are built in a library above this one, so the widget, QML
// and test views receive a maker for theirs instead of naming its class.
struct PreSessionViewEntry
{
    std::shared_ptr<PreSessionView> view;
    // Makes every interaction the sign-in view has created store RESULT_QUIT
    // and finish; the QML view calls it when the user closes the main window.
    std::function<void()> setQuit;
};

using PreSessionViewMakerQt = std::function<PreSessionViewEntry(View_Qt&)>;
using PreSessionViewMakerQml = std::function<PreSessionViewEntry(View_Qml&)>;

// The test view's sign-in view also answers the harness's sign-in requests
// and shows the errors the test view is asked to show.
struct PreSessionViewEntryTest
{
    std::shared_ptr<PreSessionView> view;
    PreSessionListener* listener = nullptr;
    std::function<void(const std::string& message)> showError;
};

using PreSessionViewMakerTest = std::function<PreSessionViewEntryTest(View_Test&)>;
