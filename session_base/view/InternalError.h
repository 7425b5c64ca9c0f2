#pragma once

// Reports a state the client cannot continue from to the session library,
// whose report ends the process (a test may have replaced the ending).
void view_internal_error(const char* function, int line);
