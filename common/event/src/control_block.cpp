/*
 * Holds the log's shared state and turns the configured levels into the one-byte limits that the
 * filter reads without a lock. Setters store a category level or the filter mode in the control
 * block, then call refresh_effective_thresholds, which rebuilds the whole limit table. A change
 * that skips this call has no effect on filtering.
 */
#include "control_block.h"

#include <cstring>
#include <mutex>

namespace halv_event_internal {

namespace {
// Static storage starts zeroed, so initialised reads false before the first initialisation.
ControlBlock g_cblk;
std::mutex g_threshold_mutex;
}  // namespace

std::atomic<uint8_t> g_level_limit[HALV_EVENT_CAT_COUNT];

ControlBlock& cblk() { return g_cblk; }

// The filter mode acts as a floor under the category's own level: own 1 with mode 3 gives 3, own 4
// with mode 2 gives 4. An own level of 5 takes the mode as it is, and a result of 5 becomes 2.
uint32_t effective_threshold(uint32_t own_level, uint32_t filter_mode) {
    uint32_t threshold = own_level;
    if (own_level == kLevelFollowsFilterMode || own_level < filter_mode) threshold = filter_mode;
    if (threshold == kLevelFollowsFilterMode) threshold = 2;
    return threshold;
}

void refresh_effective_thresholds() {
    // Reading the inputs and storing the limits form one step; otherwise a slower thread could
    // overwrite newer limits with ones computed from older settings.
    std::lock_guard<std::mutex> guard(g_threshold_mutex);
    const uint32_t mode = g_cblk.filter_mode.load(std::memory_order_relaxed);
    const bool active =
        g_cblk.initialised.load(std::memory_order_relaxed) && g_cblk.enabled.load(std::memory_order_relaxed);
    for (uint32_t category = 0; category < HALV_EVENT_CAT_COUNT; ++category) {
        const uint32_t own = g_cblk.thresholds[category].load(std::memory_order_relaxed);
        uint32_t threshold = effective_threshold(own, mode);
        if (threshold > kHighestLoggableLevel) threshold = kHighestLoggableLevel;
        // Storing threshold plus one lets 0 mean "write nothing": threshold 2 is stored as 3,
        // which passes levels 0 to 2, while 0 blocks even level 0.
        g_level_limit[category].store(active ? static_cast<uint8_t>(threshold + 1) : 0, std::memory_order_relaxed);
    }
}

// Leaves initialised alone; halv_event_init calls this only while that flag is still false.
void reset_control_block() {
    ControlBlock& c = g_cblk;
    c.date_time_cback = nullptr;
    c.date_time_arg = nullptr;
    c.msg_avail_cback = nullptr;
    c.msg_avail_arg = nullptr;
    std::memset(c.user_messages, 0, sizeof c.user_messages);
    c.log_file = nullptr;
    c.owns_log_file = false;
    c.closed = false;
    c.app_name[0] = '\0';
    c.log_file_path[0] = '\0';
    c.log_folder[0] = '\0';
    c.message[0] = '\0';
    c.line[0] = '\0';
    c.stamp_cache.valid = false;
    c.stamp_cache.head_valid = false;
    c.calendar_cache.valid = false;
    for (auto& threshold : c.thresholds) threshold.store(kLevelFollowsFilterMode, std::memory_order_relaxed);
    c.filter_mode.store(0, std::memory_order_relaxed);
    c.language.store(0, std::memory_order_relaxed);
    c.enabled.store(false, std::memory_order_relaxed);
    c.console.store(false, std::memory_order_relaxed);
    c.syslog.store(false, std::memory_order_relaxed);
    // With enabled now false, this sets each limit to 0.
    refresh_effective_thresholds();
}

void copy_text(char* destination, size_t size, const char* source) {
    if (destination == nullptr || size == 0) return;
    if (source == nullptr) source = "";
    // Keeps one byte for the terminator: size 4 and "abcdef" store "abc". memmove then allows
    // source and destination to overlap.
    const size_t length = strnlen(source, size - 1);
    std::memmove(destination, source, length);
    destination[length] = '\0';
}

}  // namespace halv_event_internal
