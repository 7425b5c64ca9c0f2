#include "pre_session/controller/PreSessionRunLoop.h"

#include <algorithm>
#include <atomic>

#include "pre_session/view/PreSessionView.h"
#include "session_base/view/Interaction.h"

namespace {

std::atomic<bool> g_smartcard_removed{false};

}  // namespace

void PreSessionRunLoop::notify_smartcard_removed()
{
    g_smartcard_removed.store(true);
}

bool PreSessionRunLoop::smartcard_removed()
{
    return g_smartcard_removed.load();
}

bool PreSessionRunLoop::take_smartcard_removed()
{
    return g_smartcard_removed.exchange(false);
}

PreSessionRunLoop::PreSessionRunLoop(PreSessionView& view, RunLoopSleeper sleeper, RunLoopClock clock)
    : m_view(view), m_sleep(std::move(sleeper)), m_clock(std::move(clock))
{
    m_polled.reserve(4);
    m_polled.push_back(&view);
}

void PreSessionRunLoop::add_updateable_obj(iUpdate& object)
{
    m_polled.insert(m_polled.begin(), &object);
}

void PreSessionRunLoop::remove_updateable_obj(iUpdate& object)
{
    m_polled.erase(std::remove(m_polled.begin(), m_polled.end(), &object), m_polled.end());
}

void PreSessionRunLoop::stop()
{
    m_stopped = true;
}

void PreSessionRunLoop::clear_stop()
{
    m_stopped = false;
}

void PreSessionRunLoop::poll_once()
{
    // A completion run by one entry may add or remove entries; index-based
    // walking over a snapshot size keeps this safe.
    for (size_t i = 0; i < m_polled.size(); ++i)
        m_polled[i]->update();
}

unsigned PreSessionRunLoop::run(Interaction& interaction, const std::function<void()>& once_shown)
{
    // Once the user closed the window, no wait may begin or go on: a page
    // made after the close was never told to quit and would wait unseen.
    if (m_view.isViewClosingApplication())
        return RUN_QUIT;
    m_view.show(&interaction);
    interaction.setFinished(false);
    for (bool first_pass = true;; first_pass = false)
    {
        poll_once();
        if (m_view.isViewClosingApplication())
            return RUN_QUIT;
        if (smartcard_removed())
            return RUN_CANCEL;
        if (first_pass && once_shown)
            once_shown();
        if (interaction.isFinished() || m_stopped)
            break;
        // Newest first and the view last, as in the pass.
        pause_after_pass(m_polled.data(), m_polled.size(), m_clock, m_sleep);
    }
    if (!interaction.isFinished())
        return RUN_OTHER;
    switch (interaction.result_interaction())
    {
    case Interaction::RESULT_QUIT:
        return RUN_QUIT;
    case Interaction::RESULT_CANCEL:
        return RUN_CANCEL;
    case Interaction::RESULT_BACK:
        return RUN_BACK;
    default:
        return RUN_OTHER;
    }
}
