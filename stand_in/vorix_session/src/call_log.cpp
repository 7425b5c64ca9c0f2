#include "stand_in/vorix_session/src/call_log.h"

#include <cstdio>
#include <cstring>

namespace vorix_standin {

CallLog::CallLog() : ring_(kKeptCalls) {}

void CallLog::record(const char* name, std::initializer_list<int64_t> args, const std::string& text) {
    sVORIX_TEST_CALL call{};
    std::snprintf(call.name, sizeof call.name, "%s", name);
    for (int64_t arg : args) {
        if (call.arg_count == VORIX_TEST_CALL_MAX_ARGS) break;
        call.args[call.arg_count++] = arg;
    }
    std::snprintf(call.text, sizeof call.text, "%s", text.c_str());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        call.sequence = next_sequence_++;
        if (held_ == kKeptCalls) {
            ring_[oldest_] = call;
            oldest_ = (oldest_ + 1) % kKeptCalls;
        } else {
            ring_[(oldest_ + held_++) % kKeptCalls] = call;
        }
        ++counts_[call.name];
        ++total_;
    }
    changed_.notify_all();
}

bool CallLog::matches(const sVORIX_TEST_CALL& call, const char* name) {
    return name == nullptr || std::strcmp(call.name, name) == 0;
}

uint32_t CallLog::count_locked(const char* name) const {
    if (name == nullptr) return total_;
    auto found = counts_.find(name);
    return found == counts_.end() ? 0 : found->second;
}

uint32_t CallLog::count(const char* name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_locked(name);
}

bool CallLog::get(const char* name, uint32_t nth, sVORIX_TEST_CALL& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < held_; ++i) {
        const sVORIX_TEST_CALL& call = held(i);
        if (!matches(call, name)) continue;
        if (nth == 0) {
            out = call;
            return true;
        }
        --nth;
    }
    return false;
}

bool CallLog::wait_for(const char* name, uint32_t wanted, std::chrono::milliseconds safety_limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, safety_limit, [&] { return count_locked(name) >= wanted; });
}

void CallLog::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    oldest_ = 0;
    held_ = 0;
    counts_.clear();
    total_ = 0;
    next_sequence_ = 1;
}

CallLog& call_log() {
    static CallLog log;
    return log;
}

}  // namespace vorix_standin
