#include "platform/windows/SystemKeyboardRepeat.h"

#include <windows.h>

#include <algorithm>

namespace {

constexpr int kShortestDelayIndex = 0;
constexpr int kLongestDelayIndex = 3;

int read_setting(UINT action)
{
    DWORD value = 0;
    if (!SystemParametersInfoW(action, 0, &value, 0))
        return -1;
    return int(value);
}

// Without SPIF_UPDATEINIFILE: the value holds until logoff and the profile
// keeps the user's.
void write_setting(UINT action, int value)
{
    SystemParametersInfoW(action, UINT(value), nullptr, 0);
}

} // namespace

void SystemKeyboardRepeat::apply(int speed, int delay_index)
{
    if (m_savedDelay == -1)
        m_savedDelay = read_setting(SPI_GETKEYBOARDDELAY);
    if (m_savedSpeed == -1)
        m_savedSpeed = read_setting(SPI_GETKEYBOARDSPEED);
    // A delay under 250 ms converts to -1, which the system would take as a
    // huge index: the shortest delay is the nearest it offers.
    write_setting(SPI_SETKEYBOARDDELAY, std::clamp(delay_index, kShortestDelayIndex, kLongestDelayIndex));
    write_setting(SPI_SETKEYBOARDSPEED, speed);
}

void SystemKeyboardRepeat::restore()
{
    if (m_savedDelay != -1) {
        write_setting(SPI_SETKEYBOARDDELAY, m_savedDelay);
        m_savedDelay = -1;
    }
    if (m_savedSpeed != -1) {
        write_setting(SPI_SETKEYBOARDSPEED, m_savedSpeed);
        m_savedSpeed = -1;
    }
}
