// Record of every call the client made into the library, for tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "vorix_client_test_control.h"

namespace vorix_standin {

class CallLog {
public:
    void record(const char* name, std::initializer_list<int64_t> args, const std::string& text = std::string());
    uint32_t count(const char* name) const;
    bool get(const char* name, uint32_t nth, sVORIX_TEST_CALL& out) const;
    bool wait_for(const char* name, uint32_t count, std::chrono::milliseconds safety_limit) const;
    void clear();

private:
    static bool matches(const sVORIX_TEST_CALL& call, const char* name);
    uint32_t count_locked(const char* name) const;

    static constexpr size_t kMaxCalls = 100000;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<sVORIX_TEST_CALL> calls_;
    uint64_t next_sequence_ = 1;
};

CallLog& call_log();

}  // namespace vorix_standin
