/*
 * Logs named calls with their arguments into a ring of fixed capacity, and lets other threads
 * count, fetch or wait for them. record fills an entry outside the lock, then stores it, raises
 * the counts and wakes wait_for. Counts cover everything since the last clear, whereas get sees
 * only what the ring still holds, so a counted call may no longer be fetchable.
 */
#include "stand_in/vorix_session/src/call_log.h"

#include <cstdio>
#include <cstring>

namespace vorix_standin {

// The ring's room is taken whole, but its pages are only written (and so
// only become resident) as calls arrive: the client's first call, at
// start-up, must not cost it a ring full of zeros.
CallLog::CallLog() { m_ring.reserve(kKeptCalls); }

void CallLog::record(const char* name, std::initializer_list<int64_t> args, const std::string& text) {
    sVORIX_TEST_CALL call{};
    std::snprintf(call.name, sizeof call.name, "%s", name);
    for (int64_t arg : args) {
        // Arguments beyond the entry's room are left out.
        if (call.arg_count == VORIX_TEST_CALL_MAX_ARGS) break;
        call.args[call.arg_count++] = arg;
    }
    std::snprintf(call.text, sizeof call.text, "%s", text.c_str());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        call.sequence = m_next_sequence++;
        if (m_held == kKeptCalls) {
            m_ring[m_oldest] = call;
            // The slot just overwritten held the oldest call, so the one after it is now the
            // oldest.
            m_oldest = (m_oldest + 1) % kKeptCalls;
        } else {
            const size_t slot = (m_oldest + m_held++) % kKeptCalls;
            // clear leaves the vector's elements in place, so their slots are reused afterwards
            // and push_back runs only for slots not yet built.
            if (slot < m_ring.size())
                m_ring[slot] = call;
            else
                m_ring.push_back(call);
        }
        ++m_counts[call.name];
        ++m_total;
    }
    m_changed.notify_all();
}

bool CallLog::matches(const sVORIX_TEST_CALL& call, const char* name) {
    return name == nullptr || std::strcmp(call.name, name) == 0;
}

uint32_t CallLog::count_locked(const char* name) const {
    if (name == nullptr) return m_total;
    auto found = m_counts.find(name);
    return found == m_counts.end() ? 0 : found->second;
}

uint32_t CallLog::count(const char* name) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return count_locked(name);
}

bool CallLog::get(const char* name, uint32_t nth, sVORIX_TEST_CALL& out) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = 0; i < m_held; ++i) {
        const sVORIX_TEST_CALL& call = held(i);
        if (!matches(call, name)) continue;
        // nth counts matching calls from zero: with A, B, A held, asking for A with nth 1 passes
        // the first A and returns the third entry.
        if (nth == 0) {
            out = call;
            return true;
        }
        --nth;
    }
    return false;
}

bool CallLog::wait_for(const char* name, uint32_t wanted, std::chrono::milliseconds safety_limit) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, safety_limit, [&] { return count_locked(name) >= wanted; });
}

void CallLog::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_oldest = 0;
    m_held = 0;
    m_counts.clear();
    m_total = 0;
    m_next_sequence = 1;
}

CallLog& call_log() {
    static CallLog log;
    return log;
}

}  // namespace vorix_standin
