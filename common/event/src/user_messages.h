// Per-category, per-language tables of user-message format strings.
#ifndef HALV_EVENT_USER_MESSAGES_H
#define HALV_EVENT_USER_MESSAGES_H

#include <cstdint>

namespace halv_event_internal {

// The format of a user message, or a fixed error text when none is found.
const char* user_message_format(uint32_t category, uint32_t message_index);

}  // namespace halv_event_internal

#endif
