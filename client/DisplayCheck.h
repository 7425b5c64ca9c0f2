#pragma once

#include "client/ToolkitArguments.h"

#include <functional>
#include <string>

// Whether an X display can be reached; the name is DISPLAY's value, null
// when it is not set.
using XDisplayProbe = std::function<bool(const char* display_name)>;

// Connects to the X display and lets it go again.
bool can_reach_x_display(const char* display_name);

// Why a view of this kind ("qt", "qml", "" for the default) cannot show its
// windows here, as one line for the user; empty when it can, or when the
// platform is one this check does not know. The toolkit would otherwise end
// the process with an abort and a message about reinstalling it, and the
// log would end without a reason. Only the X platform is probed: it is the
// toolkit's default here, and the one a platform the user chose in
// QT_QPA_PLATFORM names when it names "xcb". The test view needs no display.
std::string missing_display(const std::string& view_kind, const EnvironmentReader& environment,
                            const XDisplayProbe& reach_x = can_reach_x_display);
