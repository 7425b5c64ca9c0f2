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
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    int count(const std::string& line) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return int(std::count(lines_.begin(), lines_.end(), line));
    }
    bool contains_text(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& line : lines_)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    void wait_for_text(const std::string& text)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] {
            for (const auto& line : lines_)
                if (line.find(text) != std::string::npos)
                    return true;
            return false;
        });
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
        severities_.clear();
    }
    // Each line with its severity and code, as "S<sev> C<code> <text>".
    std::vector<std::string> detailed() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return severities_;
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
        std::vsnprintf(buffer, sizeof buffer, format, args);
        LogCapture* self = instance();
        if (self == nullptr)
            return;
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->lines_.push_back(buffer);
        self->severities_.push_back("S" + std::to_string(int(severity)) + " C" +
                                    std::to_string(code) + " " + buffer);
        self->changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<std::string> severities_;
};
