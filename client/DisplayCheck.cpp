#include "client/DisplayCheck.h"

#include <xcb/xcb.h>

namespace {

std::string value_of(const EnvironmentReader& environment, const char* name)
{
    const char* value = environment(name);
    return value == nullptr ? std::string() : std::string(value);
}

// The platform the toolkit will load: the first of QT_QPA_PLATFORM's list,
// without its arguments ("xcb:option"), or the default.
std::string chosen_platform(const EnvironmentReader& environment)
{
    const std::string chosen = value_of(environment, "QT_QPA_PLATFORM");
    if (chosen.empty())
        return "xcb";
    if (chosen.find(';') != std::string::npos)
        return std::string();  // the toolkit tries each in turn: leave it to them
    return chosen.substr(0, chosen.find(':'));
}

}  // namespace

bool can_reach_x_display(const char* display_name)
{
    xcb_connection_t* connection = xcb_connect(display_name, nullptr);
    const bool reached = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reached;
}

std::string missing_display(const std::string& view_kind, const EnvironmentReader& environment,
                            const XDisplayProbe& reach_x)
{
    if (view_kind == "test")
        return std::string();
    const bool platform_chosen = !value_of(environment, "QT_QPA_PLATFORM").empty();
    // A Wayland session without a chosen platform may be served by its own
    // platform plug-in.
    if (chosen_platform(environment) != "xcb" || (!platform_chosen && !value_of(environment, "WAYLAND_DISPLAY").empty()))
        return std::string();
    const char* display = environment("DISPLAY");
    if (display != nullptr && *display != '\0' && reach_x(display))
        return std::string();
    const std::string view = view_kind.empty() ? "qml" : view_kind;
    const std::string where = display == nullptr || *display == '\0'
                                  ? std::string("DISPLAY is not set")
                                  : "the X display '" + std::string(display) + "' (DISPLAY) cannot be reached";
    return "the " + view + " view needs a display and " + where +
           ": name a running X server in DISPLAY, or use --ui-type test:PORT, which runs without one";
}
