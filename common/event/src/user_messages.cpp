/*
 * Registers tables of format strings by category and language in the shared control block, and
 * finds a string by its index. Registration and lookup both hold the log lock while they touch the
 * tables. A lookup tries the current language first and then language 0.
 */
#include "user_messages.h"

#include "control_block.h"
#include "halv_event.h"
#include "log_lock.h"

using namespace halv_event_internal;

namespace {

const char* const kMissingUserMessage = "ERROR - could not get user msg";

const char* lookup(uint32_t category, uint32_t message_index) {
    if (category >= HALV_EVENT_CAT_COUNT) return nullptr;
    LogLockGuard lock;
    if (!lock.locked()) return nullptr;
    const ControlBlock& c = cblk();
    const uint32_t language = c.language.load(std::memory_order_relaxed);
    const UserMessageTable& current = c.user_messages[category][language];
    // A table shorter than the index falls through to language 0: with 5 strings in the current
    // language, index 7 is looked up there.
    if (message_index < current.count) return current.strings[message_index];
    const UserMessageTable& fallback = c.user_messages[category][0];
    if (message_index < fallback.count) return fallback.strings[message_index];
    return nullptr;
}

}  // namespace

namespace halv_event_internal {

const char* user_message_format(uint32_t category, uint32_t message_index) {
    const char* format = lookup(category, message_index);
    return format != nullptr ? format : kMissingUserMessage;
}

}  // namespace halv_event_internal

extern "C" {

int halv_event_register_user_msg_lut(uint32_t category, uint32_t language, const char* const* format_strings,
                                     uint32_t count) {
    if (category >= HALV_EVENT_CAT_COUNT || language > HALV_EVENT_MAX_LANGUAGE) return HALV_ERR_INVALID_PARAM;
    if (format_strings == nullptr) return HALV_ERR_NULL_POINTER;
    // Checking each entry first means a lookup below the count never yields null from a registered
    // table.
    for (uint32_t i = 0; i < count; ++i) {
        if (format_strings[i] == nullptr) return HALV_ERR_NULL_POINTER;
    }
    LogLockGuard lock;
    if (!lock.locked()) return HALV_ERR_FAILURE;
    // Replaces an earlier table for the same pair. No strings are copied here, so the array must
    // stay alive after registration.
    cblk().user_messages[category][language] = UserMessageTable{count, format_strings};
    return HALV_OK;
}

const char* halv_event_get_user_msg_format_string(uint32_t category, uint32_t message_index) {
    return lookup(category, message_index);
}

}  // extern "C"
