#pragma once

// Reports a state the client cannot continue from to the session library,
// which ends the process.
void view_internal_error(const char* function, int line);
