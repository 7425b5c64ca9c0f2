#pragma once

#include <functional>
#include <string>
#include <vector>

// The arguments the toolkit's application object is made with: the product
// name as the program's name, never the real command line with its secrets,
// and the toolkit's own options this program chooses.
class ToolkitArguments
{
public:
    ToolkitArguments(const std::string& program_name, std::vector<std::string> toolkit_options);
    ToolkitArguments(const ToolkitArguments&) = delete;
    ToolkitArguments& operator=(const ToolkitArguments&) = delete;

    // The toolkit keeps both and may take its options out of them.
    int& argc() { return m_argc; }
    char** argv() { return m_pointers.data(); }

private:
    std::vector<std::string> m_texts;
    std::vector<char*> m_pointers;
    int m_argc = 0;
};

// Reads one environment variable; null when it is not set.
using EnvironmentReader = std::function<const char*(const char* name)>;

// The toolkit's options for a view of this kind ("qt", "qml", "test"...). The
// test view shows no window: where there is no display to show one on (neither
// DISPLAY nor WAYLAND_DISPLAY) it runs on the offscreen platform rather than
// failing to reach one. A platform the user chose (QT_QPA_PLATFORM) is kept.
std::vector<std::string> toolkit_options_for(const std::string& view_kind, const EnvironmentReader& environment);
