/*
 * Formats log lines, keeps the latest in memory and writes those within the current level.
 * log_line applies the level; log_fatal_line skips that test and flushes. Both reach keep, so
 * logged_text also returns lines that were never written out. One mutex guards the kept lines, and
 * the level is atomic.
 */
#include "stand_in/vorix_session/src/standin_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>

#include "common/event/include/halv_event.h"

namespace vorix_standin {
namespace {

constexpr uint32_t kCategory = HALV_EVENT_CAT_CLIENT;
constexpr size_t kKeptLines = 512;

std::atomic<uint32_t> g_level{2};

std::mutex& kept_mutex() {
    // Created on first use, so logging works even from constructors of other static objects.
    static std::mutex m;
    return m;
}

std::deque<std::string>& kept_lines() {
    static std::deque<std::string> lines;
    return lines;
}

void keep(const char* line) {
    std::lock_guard<std::mutex> lock(kept_mutex());
    auto& lines = kept_lines();
    lines.emplace_back(line);
    // The oldest line goes first: the 513th pushes out the first.
    if (lines.size() > kKeptLines) lines.pop_front();
}

void emit(uint32_t level, const char* line, bool also_stderr) {
    keep(line);
#ifdef VORIX_STANDIN_WITH_HALV_EVENT
    // Before the event library is initialised, lines fall through to standard error, whatever
    // also_stderr says.
    if (halv_event_is_inited()) {
        mHALV_EVENT_LOG_MESSAGE(kCategory, level, 0, "%s", line);
        if (also_stderr) std::fprintf(stderr, "vorix_client: %s\n", line);
        return;
    }
#endif
    (void)level;
    (void)also_stderr;
    std::fprintf(stderr, "vorix_client: %s\n", line);
}

}  // namespace

void log_line(uint32_t level, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 511 characters plus the terminator.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (level > g_level.load()) {
        keep(line);
        return;
    }
    emit(level, line, false);
}

void log_fatal_line(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    emit(0, line, true);
    std::fflush(stderr);
}

void set_log_level(uint32_t level) { g_level.store(level); }

std::string logged_text() {
    std::lock_guard<std::mutex> lock(kept_mutex());
    std::string text;
    for (const auto& line : kept_lines()) {
        text += line;
        text += '\n';
    }
    return text;
}

void forget_logged_text() {
    std::lock_guard<std::mutex> lock(kept_mutex());
    kept_lines().clear();
}

}  // namespace vorix_standin
