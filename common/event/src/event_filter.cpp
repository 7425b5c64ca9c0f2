// The filtering entry points and the level, filter-mode and language setters.
// The filter reads single words without the log lock, so a filtered-out call
// costs a few loads and compares.
#include <cstdarg>

#include "control_block.h"
#include "halv_event.h"
#include "line_store.h"
#include "user_messages.h"

using namespace halv_event_internal;

namespace {

// kBadCategory is kept apart from kDrop because only it becomes an error for the caller; a dropped
// line counts as success.
enum class FilterVerdict { kDrop, kBadCategory, kWrite };

// For a known category the limit already combines level, filter mode and the enabled and
// initialised flags, so one compare decides. The range check has to come first because category
// indexes the table.
inline FilterVerdict filter(uint32_t category, uint32_t level) {
    if (__builtin_expect(category < HALV_EVENT_CAT_COUNT, 1))
        return level < g_level_limit[category].load(std::memory_order_relaxed) ? FilterVerdict::kWrite
                                                                                : FilterVerdict::kDrop;
    const ControlBlock& c = cblk();
    const bool active = c.initialised.load(std::memory_order_relaxed) && c.enabled.load(std::memory_order_relaxed);
    // An unknown category is reported only if the log is active and the level could be written at
    // all. With the log disabled, or at level 5, the call is dropped and returns HALV_OK.
    return (active && level <= kHighestLoggableLevel) ? FilterVerdict::kBadCategory : FilterVerdict::kDrop;
}

int verdict_result(FilterVerdict verdict) {
    return verdict == FilterVerdict::kBadCategory ? HALV_ERR_INVALID_PARAM : HALV_OK;
}

}  // namespace

extern "C" {

int mHALV_EVENT_LOG_MESSAGE(uint32_t category, uint32_t level, int32_t result_code, const char* format, ...) {
    const FilterVerdict verdict = filter(category, level);
    // Returns before va_start, so a filtered-out call never touches its arguments or the format.
    if (__builtin_expect(verdict != FilterVerdict::kWrite, 1)) return verdict_result(verdict);
    va_list args;
    va_start(args, format);
    const int result = store_line(level, category, result_code, format, args);
    va_end(args);
    return result;
}

// Checks only the ranges and the initialised flag; unlike the variadic form it does not consult
// the category's limit before store_line. Level 5 is accepted here, although the filter stops at
// 4. The caller keeps ownership of args and has to call va_end.
int halv_event_log_message_valist(uint32_t category, uint32_t level, int32_t result_code, const char* format,
                                  va_list args) {
    if (category >= HALV_EVENT_CAT_COUNT || level > kLevelFollowsFilterMode) return HALV_ERR_INVALID_PARAM;
    if (!cblk().initialised.load(std::memory_order_relaxed)) return HALV_ERR_WRONG_STATE;
    return store_line(level, category, result_code, format, args);
}

int mHALV_EVENT_USER_MESSAGE(uint32_t category, uint32_t level, int32_t result_code, uint32_t message_index, ...) {
    const FilterVerdict verdict = filter(category, level);
    if (verdict != FilterVerdict::kWrite) return verdict_result(verdict);
    va_list args;
    va_start(args, message_index);
    // The format is looked up only after the filter has passed, so a dropped message costs no
    // table access.
    const int result = store_line(level, category, result_code, user_message_format(category, message_index), args);
    va_end(args);
    return result;
}

int halv_event_user_message_valist(uint32_t category, uint32_t level, int32_t result_code, uint32_t message_index,
                                   va_list args) {
    if (category >= HALV_EVENT_CAT_COUNT) return HALV_ERR_INVALID_PARAM;
    // Before the first initialisation this form reports HALV_ERR_WRONG_STATE, where the variadic
    // form drops the line and returns HALV_OK.
    if (!cblk().initialised.load(std::memory_order_relaxed)) return HALV_ERR_WRONG_STATE;
    return store_line(level, category, result_code, user_message_format(category, message_index), args);
}

// Sets a category's own level, which the filter mode can still raise: level 1 under mode 3 works
// as 3.
int halv_event_set_log_level(uint32_t category, uint32_t level) {
    if (category >= HALV_EVENT_CAT_COUNT || level > HALV_EVENT_MAX_LEVEL) return HALV_ERR_INVALID_PARAM;
    ControlBlock& c = cblk();
    // The range check above runs first, so HALV_EVENT_CAT_ALL gets here only because it is itself
    // below HALV_EVENT_CAT_COUNT.
    if (category == HALV_EVENT_CAT_ALL) {
        for (auto& threshold : c.thresholds) threshold.store(static_cast<uint8_t>(level), std::memory_order_relaxed);
    } else {
        c.thresholds[category].store(static_cast<uint8_t>(level), std::memory_order_relaxed);
    }
    // Has to follow the stores, since the limits are computed from them.
    refresh_effective_thresholds();
    return HALV_OK;
}

int halv_event_set_filter_mode(uint32_t mode) {
    if (mode > HALV_EVENT_MAX_FILTER_MODE) return HALV_ERR_INVALID_PARAM;
    // Logged before the change, so the old limits apply. At level 0 it passes whenever the log is
    // active, because an active limit is at least 1.
    mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_COMMON, 0, 0, "Setting vorix.event_filter_mode to %d",
                            static_cast<int>(mode));
    cblk().filter_mode.store(mode, std::memory_order_relaxed);
    refresh_effective_thresholds();
    return HALV_OK;
}

int halv_event_set_language(uint32_t language) {
    if (language > HALV_EVENT_MAX_LANGUAGE) return HALV_ERR_INVALID_PARAM;
    // No refresh is needed: the language plays no part in the limits.
    cblk().language.store(language, std::memory_order_relaxed);
    return HALV_OK;
}

}  // extern "C"
