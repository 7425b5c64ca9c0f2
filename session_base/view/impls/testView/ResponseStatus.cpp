/*
 * Keeps one process-wide slot with the test page now pending and the interaction behind it, shared
 * by publishers and waiting readers. Set fills or replaces the slot, Clear empties it, and both
 * wake the wait functions, which run their conditions through wait_looks. The slot's state is read
 * and written under m_mutex. The page published last is remembered beyond Clear, so that a reader
 * can still receive a page that has already gone.
 */
#include "session_base/view/impls/testView/ResponseStatus.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "session_base/log/ClientLog.h"
#include "session_base/view/Interaction.h"
#include "session_base/view/impls/testView/TestPageDetails.h"

bool TestViewServer::ResponseStatus::m_debug = false;

namespace
{
std::mutex m_mutex;
// Notified on every publication and clearing, so that a waiting server
// reacts at once instead of on its next look.
std::condition_variable m_changed;
std::shared_ptr<TestViewCmd::Response> m_queue_entry;
// Either 0 or 1: it is 1 exactly when m_queue_entry holds a page.
int m_entry_count = 0;
// Every page published, counted: a harness polls and may miss a page that
// lasts only between two of its looks, but the log names each one.
unsigned m_published = 0;
// The page published last, kept when the slot is cleared.
std::shared_ptr<TestViewCmd::Response> m_last_published;
// Not owned; Set and Clear change it together with the page, under the same lock.
Interaction* m_currentInteraction = nullptr;

const char* page_name(const TestViewCmd::Response& response)
{
    return TestViewCmd::Response::ResponseType_Name(response.page()).c_str();
}

using Clock = std::chrono::steady_clock;

// Looks at the slot up to looks times; each unchanged look waits one period
// (cut short when the condition comes true) and then asks keep_waiting.
template <typename Condition>
TestViewServer::ResponseStatus::WaitEnd wait_looks(Condition condition, std::chrono::milliseconds period, int looks,
                                                   const std::function<bool()>& keep_waiting)
{
    using WaitEnd = TestViewServer::ResponseStatus::WaitEnd;
    // The looks bound the wait: 30 looks of 100 ms end after about 3 s, plus the time spent in
    // keep_waiting. With looks at 0 or less the result is TIMED_OUT without the condition being
    // tried.
    for (int look = 1; look <= looks; ++look)
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The condition runs with m_mutex held, here and inside wait_until, so it reads the
            // slot directly; calling Inspect() or is_empty() from it would lock the mutex twice.
            if (condition())
                return WaitEnd::DONE;
            if (m_changed.wait_until(lock, Clock::now() + period, condition))
                return WaitEnd::DONE;
        }
        // Asked after the lock's scope has ended, so the callback may itself use the slot and
        // publishers are not held up by it.
        if (keep_waiting && !keep_waiting())
            return WaitEnd::ABANDONED;
    }
    return WaitEnd::TIMED_OUT;
}
}  // namespace

void TestViewServer::ResponseStatus::Set(ResponsePtr response, Interaction* interaction)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_entry_count != 0 && m_queue_entry)
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK,
                   "%s: Detected existing response in the queue, type %s replaced by %s", "Set",
                   page_name(*m_queue_entry), response ? page_name(*response) : "<none>");
    }
    else if (m_debug && response)
    {
        std::printf("Pushing %s\n", page_name(*response));
    }
    if (response)
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "%s: test server page %u is %s", "Set", ++m_published,
                   page_name(*response));
    // Set even when the response is null, in which case the slot is empty but the interaction is
    // still recorded.
    m_currentInteraction = interaction;
    // Has to come before the move below, which leaves response null.
    if (response)
        m_last_published = response;
    m_queue_entry = std::move(response);
    m_entry_count = m_queue_entry ? 1 : 0;
    m_changed.notify_all();
}

TestViewServer::ResponseStatus::ResponsePtr TestViewServer::ResponseStatus::Clear()
{
    // m_last_published stays as it is, which lets wait_for_next deliver a page cleared between two
    // looks.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_entry_count = 0;
    ResponsePtr taken = std::move(m_queue_entry);
    m_queue_entry.reset();
    m_currentInteraction = nullptr;
    if (m_debug && taken)
        std::printf("Popping: %s\n", page_name(*taken));
    m_changed.notify_all();
    return taken;
}

TestViewServer::ResponseStatus::ResponsePtr TestViewServer::ResponseStatus::Inspect()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_queue_entry;
}

bool TestViewServer::ResponseStatus::is_empty()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_entry_count == 0;
}

Interaction* TestViewServer::ResponseStatus::current_interaction()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_currentInteraction;
}

TestViewServer::ResponseStatus::ResponsePtr TestViewServer::ResponseStatus::create_response(
    TestViewCmd::Response_ResponseType page, Interaction* interaction)
{
    auto response = std::make_shared<TestViewCmd::Response>();
    response->set_page(page);
    // The cast gives null for a null interaction and for one without page details; the response
    // then carries only its page type.
    if (auto* details = dynamic_cast<TestPageDetails*>(interaction))
        details->add_page_details(*response);
    return response;
}

TestViewServer::ResponseStatus::WaitEnd TestViewServer::ResponseStatus::wait_for_next(
    const ResponsePtr& seen, ResponsePtr& taken, std::chrono::milliseconds period, int looks,
    const std::function<bool()>& keep_waiting)
{
    return wait_looks(
        [&seen, &taken] {
            // Pages are compared by pointer, not content, so a second page of the same type counts
            // as new. A null seen accepts whatever page is pending.
            if (m_entry_count != 0 && m_queue_entry != seen)
                taken = m_queue_entry;
            else if (m_entry_count == 0 && m_last_published && m_last_published != seen)
                taken = m_last_published;
            else
                return false;
            return true;
        },
        period, looks, keep_waiting);
}

TestViewServer::ResponseStatus::WaitEnd TestViewServer::ResponseStatus::wait_for_pending(
    ResponsePtr& taken, std::chrono::milliseconds period, int looks, const std::function<bool()>& keep_waiting)
{
    return wait_looks(
        [&taken] {
            // Unlike wait_for_next, this takes the pending page even if the caller has had it
            // before, and ignores pages already cleared. The page stays in the slot.
            if (m_entry_count == 0)
                return false;
            taken = m_queue_entry;
            return true;
        },
        period, looks, keep_waiting);
}
