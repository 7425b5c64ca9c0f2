/*
 * Catches broker log output in memory so that a test can check it or wait for it. The static hook
 * formats a message, finds the live object through the pointer in instance(), and under m_mutex
 * adds the text to m_lines and a labelled copy to m_severities, then wakes waiters. Readers lock
 * the same mutex and hand out copies. The pointer is shared by the whole process, so keep one
 * LogCapture alive at a time: a second would take over the messages, and its destructor would end
 * capture for both.
 */
#pragma once

#include "broker_client_utils/broker_log.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

// Installs a broker log hook for the life of the object and keeps every line
// it receives (the hook may be called from several threads).
class LogCapture {
public:
    LogCapture()
    {
        // Set before the hook goes in, so that the first message already finds its object.
        instance() = this;
        set_broker_log_function(&LogCapture::hook);
    }
    ~LogCapture()
    {
        set_broker_log_function(nullptr);
        instance() = nullptr;
    }

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    int count(const std::string& line) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(std::count(m_lines.begin(), m_lines.end(), line));
    }
    bool contains_text(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& line : m_lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    void wait_for_text(const std::string& text)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Lines already held are tested first, so a message logged before the call is not missed.
        // There is no time limit: a text that never comes blocks the test.
        m_changed.wait(lock, [&] {
            for (const auto& line : m_lines)
                if (line.find(text) != std::string::npos)
                    return true;
            return false;
        });
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
        m_severities.clear();
    }
    // Each line with its severity and code, as "S<sev> C<code> <text>".
    std::vector<std::string> detailed() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_severities;
    }

private:
    static LogCapture*& instance()
    {
        static LogCapture* current = nullptr;
        return current;
    }
    static void hook(eBROKER_LOG_CAT, eBROKER_LOG_SEVERITY severity, int code, const char* format,
                     va_list args)
    {
        char buffer[2048];
        // Text of 2048 characters or more is cut to 2047 plus the terminator.
        std::vsnprintf(buffer, sizeof buffer, format, args);
        LogCapture* self = instance();
        if (self == nullptr)
            return;
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_lines.push_back(buffer);
        self->m_severities.push_back("S" + std::to_string(int(severity)) + " C" +
                                    std::to_string(code) + " " + buffer);
        self->m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_severities;
};
