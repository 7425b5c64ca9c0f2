#pragma once

// Writes one line to the event log. The text is formatted here and handed on
// as a plain "%s" argument, so stored values never act as formats.
void settings_log(unsigned category, unsigned level, int code, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
