#pragma once

// The one place where the view code reaches the event log, so that the rest of
// it does not depend on how the log is reached.
namespace view_log
{
enum Category
{
    CAT_CLIENT = 109,
    CAT_SIGN_IN = 136
};

void message(int category, int level, int code, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;
}  // namespace view_log
