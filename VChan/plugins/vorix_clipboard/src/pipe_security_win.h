// The security of the monitor pipe: full access for the session's user (the
// local system in session 0) and for nobody else. Failures go to the
// debugger output.
#pragma once

#include <windows.h>

#include <cstdint>

struct halv_pipe_security {
    uint32_t tag = 0;  // set once the record is complete
    DWORD session_id = 0;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL acl = nullptr;
    PSID sid = nullptr;
    bool sid_from_string = false;  // LocalFree, else free
    SECURITY_ATTRIBUTES attributes{};
};

// Null when any step fails.
halv_pipe_security *create_pipe_security(DWORD session_id);
void free_pipe_security(halv_pipe_security *record);
// 0 on success, 1 for a missing argument or no memory, else the lookup's
// error as a result code.
int32_t get_account_sid(halv_pipe_security *record, const wchar_t *account);
// Tests: later records name this account (a SID string) instead of the
// session's user; null restores the session's user.
void set_pipe_account_override(const char *sid);
// Formats into 512 bytes for the debugger output.
void debug_print(const char *format, ...) __attribute__((format(printf, 1, 2)));
