// Record of the calls the client made into the library, for tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vorix_client_test_control.h"

namespace vorix_standin {

// Counts every call since the last clear, but holds only the newest calls
// themselves, in a ring whose room is taken whole at the start: a client
// that runs for hours must not grow with its age.
class CallLog {
public:
    static constexpr size_t kKeptCalls = VORIX_TEST_KEPT_CALLS;

    CallLog();

    void record(const char* name, std::initializer_list<int64_t> args, const std::string& text = std::string());
    uint32_t count(const char* name) const;
    bool get(const char* name, uint32_t nth, sVORIX_TEST_CALL& out) const;
    bool wait_for(const char* name, uint32_t count, std::chrono::milliseconds safety_limit) const;
    void clear();

private:
    static bool matches(const sVORIX_TEST_CALL& call, const char* name);
    uint32_t count_locked(const char* name) const;
    // The nth held call, oldest first.
    const sVORIX_TEST_CALL& held(size_t nth) const { return m_ring[(m_oldest + nth) % kKeptCalls]; }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<sVORIX_TEST_CALL> m_ring;
    size_t m_oldest = 0;
    size_t m_held = 0;
    std::map<std::string, uint32_t> m_counts;
    uint32_t m_total = 0;
    uint64_t m_next_sequence = 1;
};

CallLog& call_log();

}  // namespace vorix_standin
