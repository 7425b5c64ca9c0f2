/*
 * Records an internal error in the call log first, then passes it to the handler a test installed,
 * or else writes it to the fatal log and ends the process with status 2. Handler and context are
 * one pair under g_handler_mutex, so a report can't combine an old handler with a new context.
 */
#include "stand_in/vorix_session/src/internal_error.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "stand_in/vorix_session/src/call_log.h"
#include "stand_in/vorix_session/src/standin_log.h"

namespace vorix_standin {
namespace {

std::mutex g_handler_mutex;
VORIX_TEST_INTERNAL_ERROR_HANDLER g_handler = nullptr;
void* g_handler_context = nullptr;

}  // namespace

void set_internal_error_handler(VORIX_TEST_INTERNAL_ERROR_HANDLER handler, void* context) {
    std::lock_guard<std::mutex> lock(g_handler_mutex);
    g_handler = handler;
    g_handler_context = handler ? context : nullptr;
}

}  // namespace vorix_standin

extern "C" VORIX_API void Vorix_internal_error(const char* text, const char* function, int line) {
    using namespace vorix_standin;
    const char* name = function ? function : "(unknown)";
    call_log().record("Vorix_internal_error", {line}, std::string(name) + ": " + (text ? text : ""));
    VORIX_TEST_INTERNAL_ERROR_HANDLER handler;
    void* context;
    {
        // The pair is copied and the lock released before the handler runs, so a handler may call
        // set_internal_error_handler without deadlocking on this non-recursive mutex.
        std::lock_guard<std::mutex> lock(g_handler_mutex);
        handler = g_handler;
        context = g_handler_context;
    }
    if (handler) {
        handler(text, function, line, context);
        return;
    }
    // The message is always the same; the caller's text adds to it only when
    // it says something else.
    log_fatal_line("%s (function %s, line %d)", HALV_VORIX_INTERNAL_ERROR_TEXT, name, line);
    if (text && std::strcmp(text, HALV_VORIX_INTERNAL_ERROR_TEXT) != 0)
        log_fatal_line("Internal error detail: %.200s", text);
    // _exit does not flush stdio buffers, so pending output would be lost without this.
    std::fflush(nullptr);
    ::_exit(2);
}
