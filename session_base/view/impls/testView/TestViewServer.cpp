/*
 * Holds one process-wide atomic flag, so threads can set and read it without locking.
 */
#include "session_base/view/impls/testView/TestViewServer.h"

#include <atomic>

namespace
{
std::atomic<bool> m_is_active{false};
}

bool TestViewServer::is_active()
{
    return m_is_active.load();
}

void TestViewServer::set_active(bool active)
{
    m_is_active.store(active);
}
