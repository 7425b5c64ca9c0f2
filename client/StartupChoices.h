#pragma once

#include <optional>
#include <string>

class SettingsManager;

// Certificate security mode for the sign-in: the system setting, else the
// command line, else the user setting, else warn (1). Only -1 to 2 are taken
// from the command line; anything else is logged and ignored (no-verification
// is reserved for the broker probe).
int settle_security_mode(int system_level, std::optional<int> option, int user_level);

// True when the session is shown in a window. Exactly one of the two switches
// decides; otherwise the stored session window decides (windowed unless it
// was maximised).
bool settle_window_mode(bool windowed_switch, bool fullscreen_switch, const SettingsManager& settings);

// A connect tag as it may appear in the log: at most its first 4 characters,
// then "<censored>" and its length.
std::string censor_connect_tag(const std::string& tag);
