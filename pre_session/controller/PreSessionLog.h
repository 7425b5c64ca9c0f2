#pragma once

// Log lines of the sign-in phase, in the broker category of the event log.
// Levels: 0-1 errors, 2 steps taken, 3 replies and traces.

constexpr int kPreSessionLogFailure = -500;
constexpr int kPreSessionLogSevereError = -514;

void presession_log(unsigned level, int result_code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Receives each finished line in place of the event log; null restores the
// event log. For tests that read what the sign-in phase logs.
using PreSessionLogSink = void (*)(unsigned level, int result_code, const char* line);
void set_presession_log_sink(PreSessionLogSink sink);

// An impossible situation inside the sign-in phase. It is logged with the
// place it was found and the phase carries on as its caller decides; it
// never ends the program.
void presession_internal_error(const char* function, int line);
