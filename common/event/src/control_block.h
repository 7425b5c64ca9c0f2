// The library's one static control block and the small helpers around it.
#ifndef HALV_EVENT_CONTROL_BLOCK_H
#define HALV_EVENT_CONTROL_BLOCK_H

#include <atomic>
#include <cstdio>

#include "halv_event.h"
#include "line_format.h"
#include "platform.h"

namespace halv_event_internal {

constexpr size_t kBufferSize = HALV_EVENT_LINE_MAX + 1;
constexpr uint32_t kLanguageCount = HALV_EVENT_MAX_LANGUAGE + 1;
constexpr uint32_t kLevelFollowsFilterMode = 5;
constexpr uint32_t kHighestLoggableLevel = 4;
constexpr uint32_t kDefaultKeepDays = 7;

struct UserMessageTable {
    uint32_t count;
    const char* const* strings;
};

struct ControlBlock {
    // Guarded by the log lock.
    HALV_EVENT_DATE_TIME_CBACK date_time_cback;
    void* date_time_arg;
    HALV_EVENT_MSG_AVAIL_CBACK msg_avail_cback;
    void* msg_avail_arg;
    UserMessageTable user_messages[HALV_EVENT_CAT_COUNT][kLanguageCount];
    HALV_LOG_FILE log_file;
    bool owns_log_file;
    bool closed;
    char app_name[HALV_EVENT_TEXT_LEN];
    char log_file_path[HALV_EVENT_TEXT_LEN];
    char log_folder[HALV_EVENT_TEXT_LEN];
    char message[kBufferSize];
    char line[kBufferSize];
    StampCache stamp_cache;
    CalendarSecondCache calendar_cache;

    // Read by the filter without the lock; written by the setters.
    std::atomic<uint8_t> thresholds[HALV_EVENT_CAT_COUNT];
    std::atomic<uint32_t> filter_mode;
    std::atomic<uint32_t> language;
    std::atomic<bool> enabled;
    std::atomic<bool> console;
    std::atomic<bool> syslog;
    std::atomic<bool> initialised;
};

ControlBlock& cblk();

// What the filter reads, one byte per category: the highest level written
// plus one, or 0 while the log is uninitialised or disabled. Kept outside
// the control block so a filtered-out call is one load and one compare.
extern std::atomic<uint8_t> g_level_limit[HALV_EVENT_CAT_COUNT];

// Puts the control block into its state before the first initialisation
// (thresholds at "follow the filter mode", no callbacks, no tables).
void reset_control_block();

// Recomputes the per-category limits the filter reads; called after every
// change of a category level, the filter mode, or the enabled and
// initialised flags.
void refresh_effective_thresholds();

// The threshold a category's lines are compared with.
uint32_t effective_threshold(uint32_t own_level, uint32_t filter_mode);

// Bounded copy that always terminates (an over-long source is cut).
void copy_text(char* destination, size_t size, const char* source);

}  // namespace halv_event_internal

#endif
