#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace halv_fuzz
{
// One of count equal parts of a replay; index counts from 0.
struct ReplayPart {
    long index = 0;
    long count = 1;
};

// The part "--part" names as K/N, 1 <= K <= N, digits only. Anything else is
// told on standard error and refused, rather than run as some other part
// (or as none, which would pass having run nothing).
inline std::optional<ReplayPart> replay_part(const char* program, const char* text)
{
    const auto refuse = [&]() -> std::optional<ReplayPart> {
        std::fprintf(stderr, "%s: --part takes K/N with 1 <= K <= N, not '%s'\n", program,
                     text == nullptr ? "" : text);
        return std::nullopt;
    };
    if (text == nullptr || *text < '0' || *text > '9')
        return refuse();
    char* end = nullptr;
    errno = 0;
    const long k = std::strtol(text, &end, 10);
    if (errno == ERANGE || *end != '/' || end[1] < '0' || end[1] > '9')
        return refuse();
    const char* count_text = end + 1;
    const long n = std::strtol(count_text, &end, 10);
    if (errno == ERANGE || *end != '\0' || k < 1 || n < 1 || k > n)
        return refuse();
    return ReplayPart{k - 1, n};
}
}  // namespace halv_fuzz
