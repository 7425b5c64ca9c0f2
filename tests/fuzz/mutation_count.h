#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace halv_fuzz
{
// The count "--mutations" names: digits only, 0 or more. Anything else is
// told on standard error and refused, rather than read as 0 or as a
// negative count that runs nothing and still passes.
inline std::optional<long> mutation_count(const char* program, const char* text)
{
    char* end = nullptr;
    errno = 0;
    const long count = text == nullptr ? -1 : std::strtol(text, &end, 10);
    const bool digits_only = text != nullptr && *text >= '0' && *text <= '9' && *end == '\0';
    if (!digits_only || errno == ERANGE || count < 0) {
        std::fprintf(stderr, "%s: --mutations takes a count of 0 or more, not '%s'\n", program,
                     text == nullptr ? "" : text);
        return std::nullopt;
    }
    return count;
}
}  // namespace halv_fuzz
