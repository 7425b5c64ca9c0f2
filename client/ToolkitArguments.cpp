/*
 * Builds a writable argument array over strings it owns, and picks the options for it from the
 * view kind and the environment.
 */
#include "client/ToolkitArguments.h"

namespace {

bool is_set(const EnvironmentReader& environment, const char* name)
{
    const char* value = environment(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

ToolkitArguments::ToolkitArguments(const std::string& program_name, std::vector<std::string> toolkit_options)
{
    m_texts.push_back(program_name);
    for (std::string& option : toolkit_options)
        m_texts.push_back(std::move(option));
    // Pointers are taken only once m_texts is complete, because a later push_back could move the
    // strings and leave them dangling.
    for (std::string& text : m_texts)
        m_pointers.push_back(text.data());
    // The closing null is not counted: a name and two options give m_argc 3 and four pointers.
    m_pointers.push_back(nullptr);
    m_argc = int(m_texts.size());
}

std::vector<std::string> toolkit_options_for(const std::string& view_kind, const EnvironmentReader& environment)
{
    if (view_kind != "test" || is_set(environment, "QT_QPA_PLATFORM"))
        return {};
    if (is_set(environment, "DISPLAY") || is_set(environment, "WAYLAND_DISPLAY"))
        return {};
    return {"-platform", "offscreen"};
}
