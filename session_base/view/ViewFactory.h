#pragma once

#include <functional>
#include <string>

#include "session_base/view/PreSessionViewHook.h"

class SettingsManager;
class View;

// Makes the one View of the process from the "ui-type" option.
//   "qt"            -> View_Qt
//   "test[:port]"   -> the creator registered for "test"
//   anything else   -> the creator registered for "qml" ("qml", "text", ""
//                      and unknown words included): the QML view, which the
//                      program loads as a module only when it is chosen
class ViewFactory
{
public:
    // The kind whose creator makes the QML view.
    static constexpr const char* kQmlKind = "qml";

    struct Arguments
    {
        std::string port;  // the text after the first ':' of "ui-type", may be empty
        std::string application_name;
        int& argc;
        char** argv;
        std::string locale;
        SettingsManager& settings;
    };
    using Creator = std::function<View*(const Arguments&)>;

    // The caller owns the result. Null only when the kind needs a creator that
    // was never registered (see hasCreatorFor).
    static View* createView(const std::string& ui_type, const std::string& port,
                            const std::string& application_name, int& argc, char** argv,
                            std::string locale, SettingsManager& settings);

    // The text of ui_type before its first ':'.
    static std::string kindOf(const std::string& ui_type);
    // The text after the first ':' ("" when there is none or it comes first): the
    // port that start-up hands to createView.
    static std::string portOf(const std::string& ui_type);

    // The kind of creator that makes the view of ui_type: "qt", "test" or
    // kQmlKind.
    static std::string creatorKindOf(const std::string& ui_type);
    // Whether createView can make the view of ui_type now: false while the
    // creator it needs is not registered.
    static bool hasCreatorFor(const std::string& ui_type);

    // Views that live in libraries above this one register here before start-up
    // creates the view, e.g. registerCreator("test", ...). A later call for the
    // same kind replaces the earlier creator; an empty creator removes it.
    static void registerCreator(const std::string& kind, Creator creator);

    // Maker of the sign-in view that the widget view holds; an empty maker
    // removes it. (The QML view's creator brings its own.)
    static void registerPreSessionViewQt(PreSessionViewMakerQt maker);
};
