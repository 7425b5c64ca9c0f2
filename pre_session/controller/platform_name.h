#pragma once

#include <string>

// Platform text the client announces to the broker: "Unknown" here, the
// Windows build's own body in platform/windows.
std::string get_platform();
