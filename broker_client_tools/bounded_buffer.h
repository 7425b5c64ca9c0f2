#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

// Unlimited FIFO queue shared between two threads: pushes never block; pops
// wait for an element until the buffer is deactivated.
template <class T>
class bounded_buffer {
public:
    bounded_buffer() = default;
    bounded_buffer(const bounded_buffer&) = delete;
    bounded_buffer& operator=(const bounded_buffer&) = delete;

    void push_back(const T& item)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_items.push_back(item);
        }
        m_not_empty.notify_one();
    }

    // Waits for an element; false once the buffer is deactivated.
    bool pop_front(T& out)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_not_empty.wait(lock, [this] { return !m_active || !m_items.empty(); });
        return take_front(out);
    }

    // As pop_front, but gives up (false) when nothing arrives within `wait`.
    template <class Rep, class Period>
    bool timed_pop_front(T& out, const std::chrono::duration<Rep, Period>& wait)
    {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_not_empty.wait_until(lock, deadline, [this] { return !m_active || !m_items.empty(); });
        return take_front(out);
    }

    // Takes an element only if one is there.
    bool try_pop_front(T& out)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return take_front(out);
    }

    bool empty() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_items.empty();
    }

    // Drops every element, whether or not the buffer is still active; they
    // are destroyed on the caller's thread, outside the lock.
    void clear()
    {
        std::deque<T> dropped;
        std::lock_guard<std::mutex> lock(m_mutex);
        dropped.swap(m_items);
    }

    // Wakes every waiter; from now on pops return false.
    void deactivate()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_active = false;
        m_not_empty.notify_all();
    }

private:
    bool take_front(T& out)
    {
        if (!m_active || m_items.empty())
            return false;
        out = std::move(m_items.front());
        m_items.pop_front();
        return true;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_not_empty;
    std::deque<T> m_items;
    bool m_active = true;
};
