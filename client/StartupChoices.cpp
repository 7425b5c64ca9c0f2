/*
 * Settles start-up values by trying their sources in a fixed order until one decides, and shortens
 * a secret before it is logged. No state is kept between calls.
 */
#include "client/StartupChoices.h"

#include "session_base/log/ClientLog.h"
#include "session_base/settings/SettingsManager.h"

namespace {

constexpr int kModeUnset = -1;
constexpr int kModeWarn = 1;
constexpr int kModeStrict = 2;
constexpr std::size_t kShownTagCharacters = 4;

}  // namespace

int settle_security_mode(int system_level, std::optional<int> option, int user_level)
{
    if (system_level != kModeUnset)
        return system_level;
    if (option && (*option < kModeUnset || *option > kModeStrict)) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_INVALID_PARAM,
                   "Ignoring security-mode %d from the command line: it must be -1 to 2", *option);
        option.reset();
    }
    // An explicit -1 passes the range check but still means unset: with system -1, option -1 and
    // user 2, the result is 2.
    if (option && *option != kModeUnset)
        return *option;
    if (user_level != kModeUnset)
        return user_level;
    return kModeWarn;
}

bool settle_window_mode(bool windowed_switch, bool fullscreen_switch, const SettingsManager& settings)
{
    if (windowed_switch != fullscreen_switch)
        return windowed_switch;
    int width = 0;
    int height = 0;
    bool maximised = false;
    settings.readWindowSize(width, height, maximised);
    return !maximised;
}

std::string censor_connect_tag(const std::string& tag)
{
    std::string shown;
    // A tag of 4 characters or fewer would be shown whole, so none of it is: "abcd" gives
    // "<censored>(4)", "abcdefgh" gives "abcd<censored>(8)".
    if (tag.size() > kShownTagCharacters)
        shown = tag.substr(0, kShownTagCharacters);
    return shown + "<censored>(" + std::to_string(tag.size()) + ")";
}
